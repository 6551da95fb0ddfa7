#pragma once
// Holds a node map's lock for a scope. The caller usually holds it already; the lock is
// re-entrant, so taking it again costs little and protects callers that forgot.

#include "genicam/node_map.h"

namespace genicam::settings::detail {

class MapLock {
public:
    explicit MapLock(NodeMap& map) : map_(map) { map_.Lock(); }
    ~MapLock() {
        try {
            map_.Unlock();
        } catch (...) {
        }
    }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

private:
    NodeMap& map_;
};

}  // namespace genicam::settings::detail
