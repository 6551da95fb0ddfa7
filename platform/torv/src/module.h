#pragma once
// What every module shares: its port and its node maps, built on first use. Node map 0 is
// the first description the port's URLs lead to; a module whose producer offers none gets
// its built-in description, while one whose offered description fails reports why.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "built_in_description.h"
#include "handle_registry.h"
#include "node_map.h"
#include "port.h"

namespace torv_impl {

class EventController;

class Module : public HandleObject {
public:
    std::shared_ptr<Port> GetPort();
    size_t NodeMapCount();
    std::shared_ptr<NodeMapObject> NodeMapAt(size_t index);

protected:
    explicit Module(const HandleObject* owner) : HandleObject(owner) {}

    // The producer's port of this module.
    virtual std::shared_ptr<Port> MakePort() = 0;
    // The description used when the producer offers none; none by default.
    virtual std::optional<BuiltInDescription> BuiltIn() { return std::nullopt; }
    // Names the module in error texts.
    virtual std::string Describe() const = 0;
    // Whether the module may have no node map at all (buffers); the others must have one.
    virtual bool MayLackNodeMaps() const { return false; }
    // Told of each node map once it is loaded, before anyone else may use it.
    virtual void NodeMapLoaded(const std::shared_ptr<genicam::NodeMap>& /*map*/) {}

private:
    void BuildNodeMaps();

    std::mutex mutex_;
    std::shared_ptr<Port> port_;
    bool nodeMapsBuilt_ = false;
    std::vector<std::shared_ptr<NodeMapObject>> nodeMaps_;
};

// Where a module's GenTL events are registered; keepAlive holds the producer's module open.
struct EventSource {
    Producer* producer = nullptr;
    EVENTSRC_HANDLE handle = nullptr;
    std::shared_ptr<void> keepAlive;
};

// A module that may enable events.
class EventSupportingModule : public Module {
public:
    virtual EventSource GetEventSource() = 0;
    // A new controller for events of type; code 14 or 15 when the module delivers none.
    virtual std::shared_ptr<EventController> EnableEvents(int type);

protected:
    using Module::Module;
};

// The ID the producer reports for a described module; lost reports name modules by it.
class ModuleDescriptor : public HandleObject {
public:
    virtual std::string Id() const = 0;

protected:
    using HandleObject::HandleObject;
};

// A piece of a key: the ID in brackets, with brackets and backslashes escaped, so that no
// sibling's key is ever a substring of another's.
std::string KeyPart(const char* kind, const std::string& id);

}  // namespace torv_impl
