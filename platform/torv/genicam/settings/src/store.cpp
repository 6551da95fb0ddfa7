// Storing: walk the features in category order, step selected features through every value of
// their selectors, and put every selector back where it was.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "feature_values.h"
#include "genicam/settings.h"
#include "map_lock.h"
#include "settings_file.h"

namespace genicam::settings {
namespace {

using detail::Selection;

// Caps the lines one group of selected features may produce (a lookup table selected by its index).
constexpr std::size_t kMaxSelectorValues = 65536;
constexpr std::size_t kMaxGroupLines = 1u << 20;

// Streamable features in category order from "Root"; all streamable nodes in document order
// for a description without a root category.
std::vector<Node*> StreamableFeatures(NodeMap& map) {
    std::vector<Node*> result;
    std::set<const Node*> seen;
    Node* root = map.TryFindNode("Root");
    if (!root || root->Type() != InterfaceType::Category) {
        for (std::size_t i = 0; i < map.NodeCount(); ++i) {
            Node* node = map.GetNode(i);
            if (node->IsStreamable() && detail::IsStorable(*node)) result.push_back(node);
        }
        return result;
    }
    std::vector<Node*> stack{root};
    seen.insert(root);
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->Type() == InterfaceType::Category) {
            const std::vector<Node*> children = node->Features();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (*it && seen.insert(*it).second) stack.push_back(*it);
            continue;
        }
        if (node->IsStreamable() && detail::IsStorable(*node)) result.push_back(node);
    }
    return result;
}

// The selectors a feature is stored under: those that can be stepped now. A selector that is
// read-only at the moment leaves the feature stored under its current value.
std::vector<Node*> StoreContext(const Node& feature) {
    std::vector<Node*> context;
    for (Node* selector : detail::SelectorChain(feature))
        if (detail::IsIterableSelector(*selector) && selector->IsReadable() && selector->IsWritable())
            context.push_back(selector);
    return context;
}

class GroupStore {
public:
    GroupStore(const std::vector<Node*>& context, const std::vector<Node*>& members, detail::SettingsWriter& writer)
        : context_(context), members_(members), writer_(writer) {}

    void Run() { Step(0); }

private:
    void Step(std::size_t level) {
        if (level == context_.size()) {
            for (Node* member : members_)
                if (member->IsReadable() && member->IsWritable()) Add(*member);
            return;
        }
        Node& selector = *context_[level];
        const std::string original = detail::ReadValue(selector);
        try {
            for (const std::string& value : detail::SelectorValues(selector, kMaxSelectorValues)) {
                try {
                    detail::WriteValue(selector, value);
                } catch (const Error&) {
                    continue;  // a value the selector refuses now has nothing stored under it
                }
                selections_.push_back({selector.Name(), value});
                Step(level + 1);
                selections_.pop_back();
            }
        } catch (...) {
            Restore(selector, original, /*rethrow_on_failure=*/false);
            throw;
        }
        Restore(selector, original, true);
    }

    void Restore(Node& selector, const std::string& original, bool rethrow_on_failure) {
        try {
            detail::WriteValue(selector, original);
        } catch (const std::exception& e) {
            if (rethrow_on_failure)
                throw Error(ErrorKind::Generic, "selector '" + selector.Name() + "' could not be set back to '" +
                                                    original + "': " + e.what());
        }
    }

    void Add(Node& member) {
        if (++lines_ > kMaxGroupLines)
            throw Error(ErrorKind::OutOfRange, "the selectors of '" + member.Name() + "' make more than " +
                                                   std::to_string(kMaxGroupLines) + " lines");
        try {
            writer_.Add(member.Name(), selections_, detail::ReadValue(member));
        } catch (const Error& e) {
            throw Error(e.Kind(), "'" + detail::Label(member.Name(), selections_) + "' could not be read: " + e.what());
        }
    }

    const std::vector<Node*>& context_;
    const std::vector<Node*>& members_;
    detail::SettingsWriter& writer_;
    std::vector<Selection> selections_;
    std::size_t lines_ = 0;
};

}  // namespace

void Store(NodeMap& map, std::ostream& out) {
    std::string text;
    {
        detail::MapLock lock(map);
        detail::SettingsWriter writer(map.ModelName(), map.VendorName());
        const std::vector<Node*> features = StreamableFeatures(map);

        // Features under the same selectors are stored together, where the first of them stands.
        std::map<std::vector<Node*>, std::vector<Node*>> groups;
        std::vector<std::vector<Node*>> contexts;
        for (Node* feature : features) {
            contexts.push_back(StoreContext(*feature));
            groups[contexts.back()].push_back(feature);
        }
        std::set<std::vector<Node*>> done;
        for (std::size_t i = 0; i < features.size(); ++i) {
            const std::vector<Node*>& context = contexts[i];
            if (context.empty()) {
                const std::vector<Node*> one{features[i]};
                GroupStore(context, one, writer).Run();
            } else if (done.insert(context).second) {
                GroupStore(context, groups[context], writer).Run();
            }
        }
        text = writer.Finish();
    }
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    if (!out) throw Error(ErrorKind::Generic, "the camera settings could not be written");
}

void StoreToFile(NodeMap& map, const std::string& path) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) throw Error(ErrorKind::Generic, "cannot create a file beside '" + path + "'");
    fchmod(fd, 0644);  // mkstemp makes the file private; a settings file is an ordinary document
    close(fd);
    try {
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (!out) throw Error(ErrorKind::Generic, "cannot write '" + temporary + "'");
            Store(map, out);
            out.close();
            if (!out) throw Error(ErrorKind::Generic, "cannot write '" + temporary + "'");
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0)
            throw Error(ErrorKind::Generic, "cannot replace '" + path + "'");
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}

}  // namespace genicam::settings
