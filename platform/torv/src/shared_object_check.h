#pragma once
// A look at a file before the dynamic loader maps it: a cut or foreign file must be refused
// with a reason, since mapping one can kill the process (a read past the end of a mapped file
// raises SIGBUS inside the loader).

#include <string>

namespace torv_impl {

// Empty when path is an ELF shared object for this machine whose program headers and
// segments all lie within the file, and whose dynamic section, symbol and string tables and
// relocation tables lie within its loadable part and agree with each other; otherwise why it
// is not. What the file's own code does when it is loaded is beyond this check.
std::string SharedObjectProblem(const std::string& path);

}  // namespace torv_impl
