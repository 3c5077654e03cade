#include "browser/view_settings.h"

#include <memory>

namespace nuvra {
namespace {

struct FeatureListUnref {
    void operator()(WebKitFeatureList* l) const {
        if (l) webkit_feature_list_unref(l);
    }
};

}  // namespace

GPtr<WebKitSettings> makeViewSettings() {
    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
    webkit_settings_set_enable_page_cache(settings.get(), FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // A page is read, not watched: composited layers would cost the web process a GL
    // context and a frame for every change, and where there is no GPU (a virtual display,
    // a remote desktop) every such frame is drawn in software, on both sides, while the line
    // waits for the load and the read. Pages look the same drawn without them.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// Nearly every line of a list is a site the line before did not use, and WebKit would start
// a fresh sandboxed web process for each (about half a second a line), since no process is
// kept for reuse. Pages of different sites then run one after another in one process; it
// holds nothing of the user's (the session is ephemeral, nobody is logged in, cookies stay in
// the network process), and the sandbox stays on. The back-forward cache stays off, so a
// page left behind is not kept in it.
void keepOneWebProcessAcrossSites(WebKitSettings* settings) {
    std::unique_ptr<WebKitFeatureList, FeatureListUnref> features(
        webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "ProcessSwapOnCrossSiteNavigation") ==
            0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

}  // namespace nuvra
