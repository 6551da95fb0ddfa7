// TORV_NodeMap_* functions.
#include "buffer.h"
#include "c_call.h"
#include "event.h"
#include "genicam/settings.h"
#include "node_map.h"
#include "torv/torv_node_map.h"

using namespace torv_impl;

namespace {

// Gives C callers the operations of a whole node map: finding nodes, locking, feeding in chunk and
// event data, polling, and storing or loading settings. OnMap resolves the handle to a
// NodeMapObject, whose Get() returns the genicam map that does the work and whose HandleOf turns
// that map's nodes into C handles. Buffers and events come in as second handles and are looked up
// in the HandleRegistry.
template <typename Body>
int OnMap(const char* function, TORV_NODE_MAP* nodeMap, Body&& body) {
    return CCallOn<NodeMapObject>(function, nodeMap, "nodeMap", std::forward<Body>(body));
}

}  // namespace

extern "C" {

int TORV_NodeMap_GetNumNodes(TORV_NODE_MAP* nodeMap, size_t* count) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) { WriteOut(count, "count", object.Get().NodeCount()); });
}

int TORV_NodeMap_GetNode(TORV_NODE_MAP* nodeMap, size_t index, TORV_NODE** node) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) {
        RequireArgument(node, "node");
        *node = object.HandleOf(object.Get().GetNode(index));
    });
}

int TORV_NodeMap_FindNode(TORV_NODE_MAP* nodeMap, const char* name, size_t nameSize, TORV_NODE** node) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) {
        const std::string text = ReadText(name, nameSize, "name");
        // Both arguments are dealt with before the search. The name is read first, so its error is
        // the one reported when both are bad.
        RequireArgument(node, "node");
        *node = object.HandleOf(object.Get().FindNode(text));
    });
}

// No scope guard is used, so the lock outlasts this call. The caller must pair it with
// TORV_NodeMap_Unlock, also on its own error paths.
int TORV_NodeMap_Lock(TORV_NODE_MAP* nodeMap) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) { object.Get().Lock(); });
}

int TORV_NodeMap_Unlock(TORV_NODE_MAP* nodeMap) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) { object.Get().Unlock(); });
}

int TORV_NodeMap_UpdateChunkNodes(TORV_NODE_MAP* nodeMap, TORV_BUFFER* buffer) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) {
        // Held until UpdateChunks has returned, so the buffer object outlives the use of the chunk
        // data taken from it.
        const std::shared_ptr<Buffer> source = HandleRegistry::Instance().Find<Buffer>(buffer, "buffer");
        std::vector<genicam::ChunkData> chunks;
        // ReadChunks is called only when there are chunks. Otherwise the list stays empty and is
        // still passed to UpdateChunks, so the map is updated with no chunk data.
        if (source->HasChunks()) {
            for (const Buffer::Chunk& chunk : source->ReadChunks()) {
                chunks.push_back({chunk.id, chunk.data, chunk.size});
            }
        }
        object.Get().UpdateChunks(chunks);
    });
}

int TORV_NodeMap_UpdateEventNodes(TORV_NODE_MAP* nodeMap, TORV_EVENT* event) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) {
        const std::shared_ptr<Event> source = HandleRegistry::Instance().Find<Event>(event, "event");
        object.Get().UpdateEvent(source->Id(), source->Payload().data(), source->Payload().size());
    });
}

int TORV_NodeMap_PollNodes(TORV_NODE_MAP* nodeMap, long long elapsedTime) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) { object.Get().PollNodes(elapsedTime); });
}

int TORV_NodeMap_LoadFromFile(TORV_NODE_MAP* nodeMap, const char* path, size_t pathSize) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) {
        const genicam::settings::LoadReport report =
            genicam::settings::LoadFromFile(object.Get(), ReadText(path, pathSize, "path"));
        // The load has already run when its report is examined. An error here therefore does not
        // mean the map is unchanged; the summary becomes the error text.
        if (!report.Complete()) {
            throw Error(TORV_RETURN_CODE_ERROR, report.Summary());
        }
    });
}

int TORV_NodeMap_StoreToFile(TORV_NODE_MAP* nodeMap, const char* path, size_t pathSize) {
    return OnMap(__func__, nodeMap, [&](NodeMapObject& object) {
        genicam::settings::StoreToFile(object.Get(), ReadText(path, pathSize, "path"));
    });
}

}  // extern "C"
