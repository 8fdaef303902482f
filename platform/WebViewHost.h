#pragma once

#include "platform/ProcessRunner.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <thread>

// A web view inside one of our components. JUCE 7's browser on Linux can
// neither run scripts in a page nor hear from it, so the page lives in a
// program of ours, "dravik-webview" (GTK 3 + WebKit2GTK), found beside the
// running program. It is started through the process runner, its window is
// embedded here (XEmbed) and it is driven by lines on its standard input:
// load a page (HTML and the address it stands under), run a script; the page
// speaks back through window.__JUCE__.backend.emitEvent (name, object).
//
// The helper dies with us: the runner ties it to the thread that reads it
// (PR_SET_PDEATHSIG) and the helper also ends when its input closes. When it
// ends unexpectedly (a crash, a kill) after it had shown its window, it is
// started again with the last page queued, and onPageEnded ("helper") tells
// the owner, who may load another page in its place; one that cannot start
// at all (no WebKit) makes hasBrowser() false, and an owner with a page
// waiting hears onPageEnded ("helper") once more.
//
// Pages come from servers, so the helper is fenced from its command line:
// the top frame shows only the page origin, and a page (with its frames and
// their scripts) requests nothing but the allowed resource origins; the
// bridge exists only on pages of the page origin. Links a user clicks that
// would leave the page are reported through onLinkToOpen, never followed.
// Nothing a page serves is ever saved: links' download attribute is off
// and no link click is followed, the helper drops answers it would not show
// itself (attachments, types it cannot display) and cancels any download
// before it has a file. It touches no file outside its data folder.
//
// The page runs in a web process of WebKit's own. When that process ends
// under the helper (a crash, a kill, too much memory) the view keeps its last
// picture, frozen, and hears no script: onPageEnded says so, and the next
// loadPage starts a new one.
//
// Everything here runs on the message thread, except the thread that runs the
// helper and reads its output; it posts every report to the message thread.
class WebViewHost : public juce::Component
{
public:
    struct Fence
    {
        // "scheme://host[:port]": the only origin the top frame shows (and
        // loadPage takes); empty for the origin of each loadPage address.
        juce::String pageOrigin;
        // The only origins a page may request anything from; a host
        // written "*.example.com" stands for every name under it. Empty:
        // nothing but the page's own text.
        juce::StringArray resourceOrigins;
    };

    // dataFolder: where the web view keeps its cookies and caches; empty for
    // a profile that lives only as long as the helper.
    explicit WebViewHost (const juce::File& dataFolder = {}, const Fence& fence = {});
    ~WebViewHost() override;

    // False when no page can be shown: no X display or no helper program
    // when the host was made, or the helper failed to start twice in a row.
    bool hasBrowser() const;

    // Shows a page; the base address gives the page its origin. Commands
    // given before the helper is ready are kept and sent once it is.
    void loadPage (const juce::String& html, const juce::String& baseAddress);
    // Runs a script in the current page; no result comes back.
    void evaluateScript (const juce::String& script);

    // Called on the message thread: an event the page emitted (its name and
    // its object as JSON text), and the address of each page that finished
    // loading.
    std::function<void (const juce::String& name, const juce::String& json)> onEvent;
    std::function<void (const juce::String& address)> onPageLoaded;
    // An https link the user clicked that leaves the page (called on the
    // message thread); nothing is opened unless the owner does it.
    std::function<void (const juce::String& address)> onLinkToOpen;
    // The page's web process ended ("crashed", "memory" or "requested"), or
    // the helper itself with it ("helper"), on the message thread; nothing
    // is shown live until the next loadPage (after the helper's end, the
    // last page is shown again unless the owner loads another).
    std::function<void (const juce::String& reason)> onPageEnded;

    // The helper's process id while it runs (0 otherwise), and whether its
    // window is embedded.
    int getHelperProcessId() const;
    bool isHelperReady() const noexcept { return ready; }
    // How many times the helper has been started.
    int getStartCount() const noexcept { return starts; }

    // The helper program: beside the running executable unless set (tests
    // that run from another folder set it).
    static void setHelperProgram (const juce::File& program);
    static juce::File getHelperProgram();
    // An X display to show a window on is there.
    static bool isDisplayAvailable();

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void start();
    void stopHelper();
    void handleLine (int generation, const juce::String& line);
    void helperEnded (int generation, bool wasReady);
    void send (const juce::String& line);

    const juce::File dataFolder;
    const Fence fence;
    ProcessRunner runner;
    std::thread reader;
    int generation = 0;   // which start a posted report belongs to
    int starts = 0;
    int failuresInARow = 0;
    bool available = false;   // a display and the helper program were there at construction
    bool ready = false, failed = false, stopping = false;
    juce::StringArray waiting;          // commands kept until the helper is ready
    juce::String lastPageLine;          // shown again after a restart
    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebViewHost)
};
