#pragma once

// The embedded browser `wb`: a WebKit web view behind the engine's Browser interface.
// This header must not include WebKit: only browser/*.cpp does.

#include <gtkmm/widget.h>

#include <memory>
#include <string>
#include <string_view>

#include "browser/built_in_pages.h"
#include "browser/process_renewal.h"
#include "browser/subresources.h"
#include "engine/browser.h"

namespace nuvra {

class WebBrowser : public Browser {
  public:
    WebBrowser();
    ~WebBrowser() override;
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    // The view, to place in a window.
    Gtk::Widget& widget();

    // Answers every address on nuvra.example from these pages, with no network at all.
    void setBuiltInPages(BuiltInPages pages);

    // Sends every connection, except those to 127.0.0.1 and localhost, through this proxy
    // (for instance "socks5://127.0.0.1:1080"). The tests use it so that no host name is ever
    // looked up beyond the machine.
    void useProxy(std::string_view proxyUri);

    // When the web process is started afresh between lines; the default suits a long run.
    void setProcessRenewal(ProcessRenewal renewal);

    // Which subresources pages fetch from the next navigation on; images, media and fonts
    // are left out unless told. Only the benchmarks ask for another kind, to measure what
    // the default saves: nothing a user can do reaches it.
    void setSubresources(Subresources kind);

    void navigate(std::string_view address) override;
    int readyState() override;
    void betweenLines() override;
    std::shared_ptr<Document> document() override;
    void stop() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvra
