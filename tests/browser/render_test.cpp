// The view must draw pages under Xvfb without a GPU, not a black or empty area.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <vector>

#include "tests/support/main_loop.h"
#include "tests/support/rig.h"

namespace nuvra::test {
namespace {

using namespace std::chrono_literals;

// The share of pixels of the widget's current picture that are close to pure red; -1 when
// the widget could not be drawn.
double redShare(Gtk::Widget& widget) {
    GtkWidget* w = widget.gobj();
    GtkNative* native = gtk_widget_get_native(w);
    if (!native) return -1;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    std::unique_ptr<GdkPaintable, decltype(&g_object_unref)> paintable(
        GDK_PAINTABLE(gtk_widget_paintable_new(w)), g_object_unref);
    const int width = gtk_widget_get_width(w);
    const int height = gtk_widget_get_height(w);
    if (!renderer || width <= 0 || height <= 0) return -1;
    std::unique_ptr<GtkSnapshot, decltype(&g_object_unref)> snapshot(gtk_snapshot_new(),
                                                                     g_object_unref);
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot.get()), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot.release());
    if (!node) return -1;
    std::unique_ptr<GskRenderNode, decltype(&gsk_render_node_unref)> owned(node,
                                                                           gsk_render_node_unref);
    graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    std::unique_ptr<GdkTexture, decltype(&g_object_unref)> texture(
        gsk_renderer_render_texture(renderer, node, &viewport), g_object_unref);
    if (!texture) return -1;
    const int tw = gdk_texture_get_width(texture.get());
    const int th = gdk_texture_get_height(texture.get());
    std::vector<guchar> pixels(static_cast<std::size_t>(tw) * th * 4);
    gdk_texture_download(texture.get(), pixels.data(), static_cast<gsize>(tw) * 4);
    std::size_t red = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // GDK's default download format is B G R A in memory.
        if (pixels[i + 2] > 200 && pixels[i + 1] < 60 && pixels[i] < 60) ++red;
    }
    return static_cast<double>(red) / (static_cast<double>(tw) * th);
}

TEST(RenderTest, DrawsThePageWithoutAGpu) {
    Harness h;
    h.server.addPage("/red", "<html><body style=\"margin:0;background:#ff0000\"></body></html>");
    h.load(h.server.url("/red"));
    double share = -1;
    // Drawing follows the load by a few frames.
    pumpUntil(
        [&] {
            share = redShare(h.wb.widget());
            return share > 0.9;
        },
        10s);
    EXPECT_GT(share, 0.9);
}

}  // namespace
}  // namespace nuvra::test
