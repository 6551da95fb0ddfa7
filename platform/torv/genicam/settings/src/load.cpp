// Loading: parse the whole file first, then apply its lines in file order, in a few passes, with
// each line's selectors set only for that line.

#include <algorithm>
#include <fstream>
#include <istream>
#include <optional>

#include "feature_values.h"
#include "genicam/settings.h"
#include "map_lock.h"
#include "settings_file.h"

namespace genicam::settings {
namespace {

using detail::Entry;

// Values that depend on each other settle within a few passes; a pass that applies nothing ends
// the load early.
constexpr int kMaxPasses = 4;

// One line of the file on its way to the camera; Resolve fills in the nodes and a failed attempt
// sets the reason.
struct Pending {
    // Points into the parsed file's entries, so that vector must outlive this and must not grow
    // meanwhile.
    const Entry* entry;
    Node* feature;
    // Outermost selector first once Resolve has succeeded; SelectionStack::Enter relies on that
    // order.
    std::vector<std::pair<Node*, std::string>> selections;
    std::string reason;
};

// The selectors set for the current line, with the values they had before, so that the next
// line finds them as the file left them. Lines sharing leading selectors keep them set.
class SelectionStack {
public:
    explicit SelectionStack(std::vector<FailedFeature>& restore_failures) : restore_failures_(restore_failures) {}
    ~SelectionStack() { LeaveTo(0); }

    // Keeps the leading selections that match in node and value, undoes the rest and sets what is
    // missing. With A=1, B=2 held and A=1, B=3 wanted, keep stops at 1: B gets its saved value
    // back, then is set to 3, and A is not written again. An empty list undoes everything, so a
    // line that writes a selector as a plain feature is not overwritten by a later restore.
    void Enter(const std::vector<std::pair<Node*, std::string>>& wanted) {
        std::size_t keep = 0;
        while (keep < held_.size() && keep < wanted.size() && held_[keep].selector == wanted[keep].first &&
               held_[keep].value == wanted[keep].second)
            ++keep;
        LeaveTo(keep);
        for (std::size_t i = keep; i < wanted.size(); ++i) {
            Node& selector = *wanted[i].first;
            // Read after the outer selectors are set, because this selector may hold a different
            // value under each of them.
            std::string saved = detail::ReadValue(selector);
            try {
                detail::WriteValue(selector, wanted[i].second);
            } catch (const std::exception& e) {
                throw Error(ErrorKind::InvalidArgument, "selector '" + selector.Name() + "' cannot be set to '" +
                                                            wanted[i].second + "': " + e.what());
            }
            // Recorded only once the write has succeeded. If a later selector fails, those already
            // recorded stay held until the next Enter or the destructor deals with them.
            held_.push_back({&selector, wanted[i].second, std::move(saved)});
        }
    }

    // Undoes from the innermost outwards, since an inner value was saved while the outer selectors
    // were set. Popping before the write lets the loop move on when a restore is refused.
    void LeaveTo(std::size_t depth) {
        while (held_.size() > depth) {
            Held held = std::move(held_.back());
            held_.pop_back();
            try {
                detail::WriteValue(*held.selector, held.saved);
            } catch (const std::exception& e) {
                restore_failures_.push_back(
                    {0, held.selector->Name(), "could not be set back to '" + held.saved + "': " + e.what()});
            }
        }
    }

private:
    struct Held {
        Node* selector;
        std::string value;
        std::string saved;
    };
    std::vector<Held> held_;
    std::vector<FailedFeature>& restore_failures_;
};

// Finds the nodes of a line; the reason when the line can never apply to this node map.
std::optional<std::string> Resolve(NodeMap& map, Pending& p) {
    const Entry& e = *p.entry;
    p.feature = map.TryFindNode(e.feature);
    if (!p.feature) return "no feature of that name";
    if (!p.feature->IsStreamable() || !detail::IsStorable(*p.feature)) return "not a feature kept in settings files";
    if (e.selections.empty()) return std::nullopt;
    const std::vector<Node*> chain = detail::SelectorChain(*p.feature);
    std::vector<std::size_t> depth;
    for (const detail::Selection& s : e.selections) {
        Node* selector = map.TryFindNode(s.selector);
        const auto at = std::find(chain.begin(), chain.end(), selector);
        if (!selector || at == chain.end()) return "'" + s.selector + "' is not a selector of '" + e.feature + "'";
        for (const auto& [earlier, value] : p.selections)
            if (earlier == selector) return "selector '" + s.selector + "' named twice";
        p.selections.emplace_back(selector, s.value);
        depth.push_back(std::size_t(at - chain.begin()));
    }
    // An inner selector holds a value per value of the outer one: set the outer one first,
    // whatever order the line names them in.
    std::vector<std::size_t> order(depth.size());
    // With chain A, B and a line naming B=2,A=1, depth is {1, 0}, order becomes {1, 0} and the
    // result is A=1, B=2. Repeated selectors were refused above, so no two depths are equal.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
    std::vector<std::pair<Node*, std::string>> sorted;
    for (const std::size_t i : order) sorted.push_back(std::move(p.selections[i]));
    p.selections = std::move(sorted);
    return std::nullopt;
}

}  // namespace

std::string LoadReport::Summary() const {
    std::string text = std::to_string(failed.size()) + " of " + std::to_string(applied + failed.size()) +
                       " settings could not be applied";
    for (std::size_t i = 0; i < failed.size(); ++i) {
        text += i ? "; " : ": ";
        text += failed[i].feature;
        if (failed[i].line) text += " (line " + std::to_string(failed[i].line) + ")";
        text += ": " + failed[i].reason;
    }
    return text;
}

LoadReport Load(NodeMap& map, std::istream& in) {
    // Throws on a malformed file before the lock is taken or a value written, so such a file
    // changes nothing on the camera.
    const detail::SettingsFile file = detail::ParseSettings(in);

    LoadReport report;
    std::vector<FailedFeature> restore_failures;
    std::vector<Pending> failed_for_good;
    detail::MapLock lock(map);

    std::vector<Pending> pending;
    pending.reserve(file.entries.size());
    for (const Entry& entry : file.entries) {
        Pending p{&entry, nullptr, {}, {}};
        if (auto reason = Resolve(map, p)) {
            p.reason = std::move(*reason);
            failed_for_good.push_back(std::move(p));
        } else {
            pending.push_back(std::move(p));
        }
    }

    for (int pass = 0; pass < kMaxPasses && !pending.empty(); ++pass) {
        std::vector<Pending> retry;
        const std::size_t applied_before = report.applied;
        {
            // Scoped to the pass: the destructor puts the selectors back before the next pass
            // starts, and may add to restore_failures, which must outlive it.
            SelectionStack selectors(restore_failures);
            for (Pending& p : pending) {
                try {
                    selectors.Enter(p.selections);
                    detail::WriteValue(*p.feature, p.entry->value);
                    ++report.applied;
                } catch (const detail::BadValue& e) {
                    // Caught ahead of std::exception, its base, or these lines would be retried.
                    p.reason = e.what();
                    failed_for_good.push_back(std::move(p));
                } catch (const std::exception& e) {
                    // A later pass overwrites this, so the report gives the reason from the last
                    // attempt.
                    p.reason = e.what();
                    retry.push_back(std::move(p));
                }
            }
        }
        const bool progress = report.applied > applied_before;
        pending = std::move(retry);
        if (!progress) break;
    }

    for (Pending& p : pending) failed_for_good.push_back(std::move(p));
    // Failures arrive grouped by the step that found them; sorting gives file order. Restore
    // failures carry no line and are appended afterwards.
    std::sort(failed_for_good.begin(), failed_for_good.end(),
              [](const Pending& a, const Pending& b) { return a.entry->line < b.entry->line; });
    for (const Pending& p : failed_for_good)
        report.failed.push_back({p.entry->line, detail::Label(p.entry->feature, p.entry->selections), p.reason});
    for (FailedFeature& f : restore_failures) report.failed.push_back(std::move(f));
    return report;
}

LoadReport LoadFromFile(NodeMap& map, const std::string& path) {
    // Binary mode passes the bytes on unchanged; the parser strips carriage returns at line ends
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(ErrorKind::Generic, "cannot open the camera settings file '" + path + "'");
    return Load(map, in);
}

}  // namespace genicam::settings
