#include "module.h"

#include "c_call.h"
#include "event.h"

namespace torv_impl {

std::string KeyPart(const char* kind, const std::string& id) {
    std::string part = std::string("|") + kind + "[";
    for (const char c : id) {
        if (c == '[' || c == ']' || c == '\\' || c == '|') {
            part.push_back('\\');
        }
        part.push_back(c);
    }
    part.push_back(']');
    return part;
}

std::shared_ptr<Port> Module::GetPort() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!port_) {
        std::shared_ptr<Port> port = MakePort();
        HandleRegistry::Instance().Add(port);
        port_ = std::move(port);
    }
    return port_;
}

void Module::BuildNodeMaps() {
    const std::shared_ptr<Port> port = GetPort();
    std::lock_guard<std::mutex> lock(mutex_);
    if (nodeMapsBuilt_) {
        return;
    }
    std::string reasons;
    std::shared_ptr<genicam::NodeMap> loaded;
    std::vector<std::shared_ptr<PortUrl>> urls;
    // Whether the producer offers a description at all: only a module without one gets the
    // built-in map. One that is offered but cannot be read or parsed is an error with its
    // reason, never quietly replaced (a user would only see features missing).
    bool offered = false;
    try {
        urls = port->Urls();
        offered = !urls.empty();
    } catch (const Error& e) {
        if (e.Code() != TORV_RETURN_CODE_NOT_IMPLEMENTED) {
            offered = true;
            reasons = e.what();
        }
    } catch (const std::exception& e) {
        offered = true;
        reasons = e.what();
    }
    for (size_t index = 0; index < urls.size() && !loaded; ++index) {
        try {
            const std::vector<std::uint8_t> bytes = port->LoadDescription(*urls[index]);
            loaded = genicam::NodeMap::FromDescription(bytes.data(), bytes.size());
            loaded->ConnectPort(port->EnginePort());
            port->MoveUrlToFront(index);
        } catch (const std::exception& e) {
            loaded.reset();
            reasons += (reasons.empty() ? "" : "; ") + urls[index]->Url() + ": " + e.what();
        }
    }
    if (!loaded && offered) {
        throw Error(TORV_RETURN_CODE_ERROR, "the description of the " + Describe() + " could not be loaded: " + reasons);
    }
    if (!loaded) {
        std::optional<BuiltInDescription> builtIn = BuiltIn();
        if (!builtIn && MayLackNodeMaps()) {
            nodeMapsBuilt_ = true;
            return;
        }
        if (!builtIn) {
            throw Error(TORV_RETURN_CODE_ERROR, "the producer offers no description of the " + Describe());
        }
        loaded = genicam::NodeMap::FromXml(builtIn->Xml(), builtIn->MakePort());
    }
    NodeMapLoaded(loaded);
    auto nodeMap = std::make_shared<NodeMapObject>(this, loaded);
    HandleRegistry::Instance().Add(nodeMap);
    nodeMaps_.push_back(std::move(nodeMap));
    nodeMapsBuilt_ = true;
}

std::shared_ptr<EventController> EventSupportingModule::EnableEvents(int type) {
    return std::make_shared<EventController>(GetEventSource(), type);
}

size_t Module::NodeMapCount() {
    BuildNodeMaps();
    std::lock_guard<std::mutex> lock(mutex_);
    return nodeMaps_.size();
}

std::shared_ptr<NodeMapObject> Module::NodeMapAt(size_t index) {
    BuildNodeMaps();
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= nodeMaps_.size()) {
        throw Error(TORV_RETURN_CODE_OUT_OF_RANGE, "the " + Describe() + " has " + std::to_string(nodeMaps_.size()) +
                                                       " node maps, index " + std::to_string(index) + " is past the end");
    }
    return nodeMaps_[index];
}

}  // namespace torv_impl
