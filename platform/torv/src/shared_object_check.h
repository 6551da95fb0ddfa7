#pragma once
// A look at a file before the dynamic loader maps it: a cut or foreign file must be refused
// with a reason, since mapping one can kill the process (a read past the end of a mapped file
// raises SIGBUS inside the loader).

#include <string>

namespace torv_impl {

// Empty when path is an ELF shared object for this machine whose program headers and
// segments all lie within the file; otherwise why it is not.
std::string SharedObjectProblem(const std::string& path);

}  // namespace torv_impl
