#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <mutex>
#include <string>

namespace vnxtest
{
    /** A host's URID map, as LV2 hosts hand it to a plug-in and to the forge:
        each URI gets the next number the first time it is asked for. Locked,
        as plug-ins may map from any thread. */
    class UridMap
    {
    public:
        UridMap() { feature.handle = this; feature.map = &UridMap::map; }

        LV2_URID operator() (const char* uri) { return map (this, uri); }

        LV2_URID_Map feature {};

    private:
        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& self = *static_cast<UridMap*> (handle);
            const std::lock_guard<std::mutex> lock (self.mutex);
            return self.ids.emplace (uri, static_cast<LV2_URID> (self.ids.size() + 1)).first->second;
        }

        std::mutex mutex;
        std::map<std::string, LV2_URID> ids;
    };
}
