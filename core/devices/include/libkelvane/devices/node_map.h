#pragma once
// One GenICam node map of an opened device as the camera core sees it: the SDK node map, an
// optional poller that keeps its polled values fresh, and, on the remote device's node map, a
// listener that logs every remote-device event and feeds it to the map's event nodes.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torv::core {
class Event;
class EventSupportingModule;
class NodeMap;
namespace nodes {
class Node;
}
}  // namespace torv::core

namespace torv_common {
class EventListener;
class NodeMapPoller;
}  // namespace torv_common

namespace libkelvane {

// The header fields of one remote-device event. Points into the data it was parsed from and is
// valid only while that data lives.
struct RemoteDeviceEventData {
    std::uint64_t timestamp = 0;             // as the device reports it; 0 when absent
    std::uint32_t frameId = 0;               // GigE Vision block identifier; 0 for USB3 Vision
    std::uint32_t payloadSize = 0;           // event-specific bytes after the header
    const unsigned char* payload = nullptr;  // first event-specific byte; null when there are none
};

class NodeMap : public QObject {
    Q_OBJECT

public:
    // Wraps source; no poller, no event listener, empty name.
    explicit NodeMap(std::shared_ptr<torv::core::NodeMap> source, QObject* parent = nullptr);
    // Stops the event listener first, then the poller, then lets go of the SDK node map.
    ~NodeMap() override;

    NodeMap(const NodeMap&) = delete;
    NodeMap& operator=(const NodeMap&) = delete;

    // The wrapped SDK node map; lock it there for a sequence of accesses.
    const std::shared_ptr<torv::core::NodeMap>& getSource() const;

    // The SDK node map's node of that name; the binding's NotFoundException for an unknown name.
    std::shared_ptr<torv::core::nodes::Node> getNode(const std::string& nodeName) const;
    // Every node of the map in the map's own order.
    std::vector<std::shared_ptr<torv::core::nodes::Node>> getNodes() const;

    // Starts polling every periodMs milliseconds unless a poller runs already (whose period then
    // stays). GUI thread.
    void registerNodemapPoller(std::uint32_t periodMs);
    // Stops and deletes the poller, if any; waits at most about one period. GUI thread.
    void deregisterNodemapPoller();
    // True exactly when NO poller runs: the feature tree passes this on as "polling disabled".
    bool isPollingEnabled() const;

    // Enables remote-device events on module (which must be a torv::core::Device) and starts a
    // listener that logs each event and updates the event nodes. Never throws: an unsupported
    // device or transport layer, or any other failure, is logged and gives false. GUI thread.
    bool registerRemoteEventListener(const std::shared_ptr<torv::core::EventSupportingModule>& module);

    // Reads the header of remote-device event data in the layout of tlType ("U3V": 12 bytes,
    // "GEV": 16 bytes). Another type, or data shorter than its header, gives all fields zero.
    static RemoteDeviceEventData parseRemoteDeviceEventData(const std::vector<unsigned char>& data,
                                                            const std::string& tlType);
    // The journal message of one remote-device event: its identifier, and the frame identifier,
    // time stamp and first payload bytes where present.
    static QString remoteDeviceEventMessage(std::uint64_t eventId, const std::vector<unsigned char>& data,
                                            const std::string& tlType);

    // Writes one journal entry at level RemoteDeviceEvent for event.
    void logRemoteDeviceEvent(const std::unique_ptr<torv::core::Event>& event, const std::string& tlType);
    // The same for an event given by its identifier and data bytes.
    void logRemoteDeviceEvent(std::uint64_t eventId, const std::vector<unsigned char>& data,
                              const std::string& tlType) const;

private:
    static void writeEventEntry(const QString& category, std::uint64_t eventId,
                                const std::vector<unsigned char>& data, const std::string& tlType);
    // The listener's callback, on the listener's thread.
    void onRemoteDeviceEvent(std::unique_ptr<torv::core::Event>& event, const QString& category,
                             const std::string& tlType);

    std::shared_ptr<torv::core::NodeMap> source;
    std::unique_ptr<torv_common::NodeMapPoller> poller;
    std::unique_ptr<torv_common::EventListener> eventListener;
    // "[serial]" once registerRemoteEventListener has run: the category of its entries.
    QString name;
};

}  // namespace libkelvane
