// The web-view host with the real helper program: pages, scripts and page
// events over the line protocol, what the helper refuses, and how it ends.
#include "platform/ProcessRunner.h"
#include "platform/WebViewHost.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    const juce::File helper (DRAVIK_BINARY_DIR "/dravik-webview");

    struct HostWindow
    {
        HostWindow()
        {
            WebViewHost::setHelperProgram (helper);
            window = std::make_unique<juce::DocumentWindow> ("web", juce::Colours::black, 0, true);
            host = new WebViewHost();
            host->setSize (320, 240);
            window->setContentOwned (host, true);
            window->setVisible (true);
            host->onEvent = [this] (const juce::String& name, const juce::String& json) { events.add (name + " " + json); };
            host->onPageLoaded = [this] (const juce::String& address) { loaded.add (address); };
        }
        ~HostWindow() { WebViewHost::setHelperProgram ({}); }

        std::unique_ptr<juce::DocumentWindow> window;
        WebViewHost* host = nullptr;
        juce::StringArray events, loaded;
    };
}

TEST (WebViewHostGui, PagesScriptsAndEventsTravelTheLineProtocol)
{
    HostWindow w;
    ASSERT_TRUE (w.host->hasBrowser());

    // Sent before the helper is ready: kept and delivered once it is.
    w.host->loadPage ("<html><body><script>window.__JUCE__.backend.emitEvent('hello',{n:1,s:'\\u00e9\\n<b>'});"
                      "window.__JUCE__.backend.emitEvent('origin',{o:location.origin});</script></body></html>",
                      "http://page.localhost/p.html?v=1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= 2 && w.loaded.size() >= 1; }, 20000)) << w.events.joinIntoString ("|");
    // A script runs in the page shown when it arrives.
    w.host->evaluateScript ("window.__JUCE__.backend.emitEvent('script',{ok:true})");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= 3; }, 20000)) << w.events.joinIntoString ("|");
    EXPECT_TRUE (w.host->isHelperReady());

    EXPECT_EQ (w.events[0], juce::String::fromUTF8 ("hello {\"n\":1,\"s\":\"\xc3\xa9\\n<b>\"}"));
    EXPECT_EQ (w.events[1], "origin {\"o\":\"http://page.localhost\"}");
    EXPECT_EQ (w.events[2], "script {\"ok\":true}");
    EXPECT_EQ (w.loaded[0], "http://page.localhost/p.html?v=1");
}

TEST (WebViewHostGui, MessagesThatDoNotComeFromTheBackendScriptAreDropped)
{
    HostWindow w;
    w.host->loadPage ("<html><body></body></html>", "http://page.localhost/");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.loaded.size() >= 1; }, 20000));

    // Straight to the message handler, without the backend's token; and
    // event names the protocol cannot carry.
    w.host->evaluateScript ("window.webkit.messageHandlers.dravik.postMessage('0000\\nforged\\n{}');"
                            "window.webkit.messageHandlers.dravik.postMessage('forged');"
                            "window.__JUCE__.backend.emitEvent('bad name',{});"
                            "window.__JUCE__.backend.emitEvent('',{});"
                            "window.__JUCE__.backend.emitEvent('line\\nbreak',{});"
                            "window.__JUCE__.backend.emitEvent('done',null);");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.contains ("done null"); }, 10000)) << w.events.joinIntoString ("|");
    EXPECT_EQ (w.events.joinIntoString ("|"), "done null");
}

TEST (WebViewHostGui, TheHelperEndsWhenItsInputCloses)
{
    // Started with its input on /dev/null: it shows its window, sees the end
    // of its input and leaves on its own.
    ProcessRunner runner;
    ProcessRunner::Options options;
    options.arguments = { helper.getFullPathName() };
    options.includeStdErr = false;
    options.timeoutMs = 20000;
    juce::StringArray lines;
    options.onLine = [&] (const juce::String& line) { lines.add (line); };
    const auto result = runner.run (options);
    ASSERT_TRUE (result.started);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 0);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[0].startsWith ("ready ")) << lines[0];
}

TEST (WebViewHostGui, DestroyingTheHostEndsItsHelper)
{
    int pid = 0;
    {
        HostWindow w;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w.host->isHelperReady(); }, 20000));
        pid = w.host->getHelperProcessId();
        ASSERT_GT (pid, 0);
    }
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (pid)).exists());
}
