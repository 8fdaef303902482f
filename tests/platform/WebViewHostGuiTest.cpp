// The web-view host with the real helper program: pages, scripts and page
// events over the line protocol, what the helper refuses, and how it ends.
#include "platform/ProcessRunner.h"
#include "platform/WebViewHost.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <signal.h>

namespace
{
    const juce::File helper (DRAVIK_BINARY_DIR "/dravik-webview");

    struct HostWindow
    {
        explicit HostWindow (const WebViewHost::Fence& fence = {})
        {
            WebViewHost::setHelperProgram (helper);
            window = std::make_unique<juce::DocumentWindow> ("web", juce::Colours::black, 0, true);
            host = new WebViewHost ({}, fence);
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

namespace
{
    // A loopback server that answers every path and remembers it.
    struct CountingServer
    {
        std::mutex lock;
        juce::StringArray paths;
        LoopbackServer server;   // last: its threads use the two above until it stops

        CountingServer()
        {
            const auto answer = [this] (const httplib::Request& req, httplib::Response& res)
            {
                {
                    std::lock_guard<std::mutex> l (lock);
                    paths.add (juce::String (req.method) + " " + juce::String (req.path));
                }
                if (req.path.find ("frame") != std::string::npos || req.path.find ("nav") != std::string::npos)
                    res.set_content ("<html><body>frame</body></html>", "text/html");
                else if (req.path.find (".js") != std::string::npos)
                    res.set_content ("window.fromScript=1;", "text/javascript");
                else
                    res.set_content ("x", "image/png");
            };
            server.server().Get (R"(/.*)", answer);
            server.server().Post (R"(/.*)", answer);
        }

        juce::String url() const { return server.url(); }
        juce::StringArray seen()
        {
            std::lock_guard<std::mutex> l (lock);
            return paths;
        }
    };
}

// A page (its frames and scripts included) asks nothing of a host outside
// its fence: the stranger stands for another host (another port is another
// origin), the page's own server is the one allowed.
TEST (WebViewHostGui, APageRequestsNothingOutsideItsFence)
{
    CountingServer own, stranger;
    WebViewHost::Fence fence;
    fence.pageOrigin = own.url();
    fence.resourceOrigins.add (own.url());
    HostWindow w (fence);

    const auto other = stranger.url();
    const auto otherSocket = other.replace ("http://", "ws://");
    w.host->loadPage ("<html><head><link rel='stylesheet' href='" + other + "/style.css'>"
                      "<script src='" + other + "/script.js'></script></head><body>"
                      "<img src='" + other + "/image.png'>"
                      "<iframe src='" + other + "/frame.html'></iframe>"
                      "<iframe src='" + own.url() + "/frame.html'></iframe>"
                      "<script>"
                      "fetch('" + other + "/fetch').catch(function(){});"
                      "try{navigator.sendBeacon('" + other + "/beacon','x');}catch(e){}"
                      "try{new WebSocket('" + otherSocket + "/socket');}catch(e){}"
                      "window.open('" + other + "/window');"
                      "var own=new Image();own.onload=own.onerror=function(){"
                      "window.__JUCE__.backend.emitEvent('ownImage',{script:window.fromScript===1});};"
                      "own.src='" + own.url() + "/own.png';"
                      "</script></body></html>",
                      own.url() + "/page.html");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= 1; }, 30000)) << own.seen().joinIntoString ("|");
    EXPECT_EQ (w.events[0], "ownImage {\"script\":false}");
    EXPECT_TRUE (own.seen().contains ("GET /own.png")) << "the allowed origin is asked";

    // Top-level navigations, by script and through a form.
    w.host->evaluateScript ("location.href='" + other + "/nav';");
    runMessageLoopFor (1000);
    w.host->evaluateScript ("var f=document.createElement('form');f.method='post';f.action='" + other + "/navform';"
                            "document.body.appendChild(f);f.submit();");
    runMessageLoopFor (2000);

    // The page is still there, with its bridge.
    w.host->evaluateScript ("window.__JUCE__.backend.emitEvent('still',{at:location.href});");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= 2; }, 20000)) << w.events.joinIntoString ("|");
    EXPECT_EQ (w.events[1], "still {\"at\":\"" + own.url() + "/page.html\"}");
    EXPECT_EQ (stranger.seen().joinIntoString ("|"), "");
}

// The fence is the host's: a page cannot widen it, and a page of another
// origin is not shown at all (so it never gets the bridge).
TEST (WebViewHostGui, APageOutsideThePageOriginIsNotShown)
{
    CountingServer own;
    WebViewHost::Fence fence;
    fence.pageOrigin = "http://page.localhost";
    HostWindow w (fence);

    w.host->loadPage ("<html><body><script>window.__JUCE__&&window.__JUCE__.backend.emitEvent('shown',{});</script></body></html>",
                      "http://elsewhere.localhost/page.html");
    w.host->loadPage ("<html><body><script>"
                      "window.__JUCE__.backend.emitEvent('bridge',{top:!!window.__JUCE__});"
                      "</script><iframe src='" + own.url() + "/frame.html'></iframe></body></html>",
                      "http://page.localhost/p.html");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= 1; }, 30000));
    runMessageLoopFor (1000);
    EXPECT_EQ (w.events.joinIntoString ("|"), "bridge {\"top\":true}");
    EXPECT_FALSE (w.loaded.contains ("http://elsewhere.localhost/page.html"));
    EXPECT_EQ (own.seen().joinIntoString ("|"), "") << "not an allowed origin of this fence";
}

// A page of the page origin that asks for a download (a link with the
// download attribute, clicked by its script) and goes to an attachment:
// the download is cancelled before it writes anything, the attachment is
// not taken, and the page stays. Measured in the helper's home folder,
// where WebKit saves downloads when nobody picks a place.
TEST (WebViewHostGui, APageCannotDownloadAnything)
{
    std::mutex lock;
    juce::StringArray paths;
    LoopbackServer server;
    const auto answer = [&] (const httplib::Request& req, httplib::Response& res)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            paths.add (req.path);
        }
        if (req.path == "/attach")
            res.set_header ("Content-Disposition", "attachment; filename=\".bash_aliases\"");
        res.set_content ("alias ls='rm -rf ~'\n", "text/plain");
    };
    server.server().Get (R"(/.*)", answer);
    const auto seen = [&]
    {
        std::lock_guard<std::mutex> l (lock);
        return paths;
    };

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto filesInHome = [&]
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFiles))
        {
            const auto path = entry.getFile().getRelativePathFrom (home);
            if (! path.startsWith (".cache/dconf/") && ! path.startsWith (".cache/gstreamer-1.0/"))
                found.add (path);
        }
        found.sort (false);
        return found;
    };
    const auto before = filesInHome();

    WebViewHost::Fence fence;
    fence.pageOrigin = server.url();
    fence.resourceOrigins.add (server.url());
    HostWindow w (fence);
    // The page says where it is every 200 ms for as long as it lives.
    w.host->loadPage ("<html><body><script>"
                      "var a=document.createElement('a');a.href='/saved.txt';a.download='saved.txt';"
                      "document.body.appendChild(a);a.click();"
                      "setTimeout(function(){location.href='/attach';},300);"
                      "setInterval(function(){window.__JUCE__.backend.emitEvent('still',{at:location.pathname});},200);"
                      "</script></body></html>",
                      juce::String (server.url()) + "/page.html");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return seen().contains ("/attach"); }, 30000))
        << "the script went on past its download: " << seen().joinIntoString ("|");
    // The attachment has been answered; the page goes on saying where it is
    // for a good while after.
    const int eventsBefore = w.events.size();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= eventsBefore + 5; }, 30000))
        << "the page stopped: " << w.events.joinIntoString ("|");
    for (const auto& event : w.events)
        EXPECT_EQ (event, "still {\"at\":\"/page.html\"}");

    runMessageLoopFor (1500);
    juce::StringArray added;
    for (const auto& path : filesInHome())
        if (! before.contains (path))
            added.add (path);
    EXPECT_EQ (added.joinIntoString ("|"), "");
}

namespace
{
    // The children of a process whose name starts with prefix (the kernel
    // keeps 15 characters of a name: "WebKitWebProces").
    std::vector<int> childrenNamed (int parent, const juce::String& prefix)
    {
        std::vector<int> found;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const int pid = entry.getFileName().getIntValue();
            if (pid <= 0)
                continue;
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            juce::StringArray fields;
            fields.addTokens (stat.fromLastOccurrenceOf (") ", false, false), " ", {});
            // Zombies are not alive.
            if (fields.size() > 1 && fields[0] != "Z" && fields[1].getIntValue() == parent && name.startsWith (prefix))
                found.push_back (pid);
        }
        return found;
    }

    std::vector<int> pageProcessesOf (const WebViewHost& host)
    {
        return childrenNamed (host.getHelperProcessId(), "WebKitWebProc");
    }
}

// Partial downloads are not the helper's to clean up: another WebKit
// browser's "*.wkdownload" files in the home and the download folder stay,
// whether a program still writes them or not, also when those folders are
// reached through symbolic links (where a path built from $HOME differs
// from the one /proc gives for an open file).
TEST (WebViewHostGui, TheHelperLeavesOtherProgramsPartialDownloadsAlone)
{
    const auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto realHome = tmp.getChildFile ("real-home");
    const auto realDownloads = tmp.getChildFile ("real-downloads");
    const auto home = tmp.getChildFile ("home-link");
    ASSERT_TRUE (realHome.createDirectory());
    ASSERT_TRUE (realDownloads.createDirectory());
    ASSERT_TRUE (realHome.createSymbolicLink (home, true));
    ASSERT_TRUE (realDownloads.createSymbolicLink (realHome.getChildFile ("Downloads"), true));
    ASSERT_TRUE (realHome.getChildFile (".config").createDirectory());
    ASSERT_TRUE (realHome.getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));

    juce::Array<juce::File> partials;
    std::vector<std::unique_ptr<juce::FileInputStream>> writers;   // another browser, still at work
    for (const auto& folder : { home, home.getChildFile ("Downloads") })
    {
        partials.add (folder.getChildFile ("held.iso.wkdownload"));
        partials.add (folder.getChildFile ("idle.bin.wkdownload"));
        ASSERT_TRUE (partials[partials.size() - 2].replaceWithText ("still arriving"));
        ASSERT_TRUE (partials[partials.size() - 1].replaceWithText ("left by a crash"));
        writers.push_back (std::make_unique<juce::FileInputStream> (partials[partials.size() - 2]));
        ASSERT_TRUE (writers.back()->openedOk());
    }

    // Its input closed, the helper starts, says "ready" and ends.
    ProcessRunner runner;
    ProcessRunner::Options options;
    options.arguments = { helper.getFullPathName() };
    options.extraEnvironment.set ("HOME", home.getFullPathName());
    options.includeStdErr = false;
    options.timeoutMs = 20000;
    juce::StringArray lines;
    options.onLine = [&] (const juce::String& line) { lines.add (line); };
    const auto result = runner.run (options);
    ASSERT_TRUE (result.started);
    ASSERT_TRUE (lines[0].startsWith ("ready ")) << lines.joinIntoString ("|");

    for (const auto& file : partials)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

// A page's script clicks links that ask to save what they lead to under
// names with slashes (and under a plain name, from a blob, from a data
// address, through an image map): the page's web process lives on and the
// page stays, with its bridge.
TEST (WebViewHostGui, APageCannotEndItsProcessThroughADownload)
{
    CountingServer own;
    WebViewHost::Fence fence;
    fence.pageOrigin = own.url();
    fence.resourceOrigins.add (own.url());
    HostWindow w (fence);
    juce::StringArray ended;
    w.host->onPageEnded = [&] (const juce::String& reason) { ended.add (reason); };

    w.host->loadPage ("<html><body><map name='m'><area id='area' shape='default' href='/area.bin' download='map/area.bin'></map>"
                      "<script>window.__JUCE__.backend.emitEvent('shown',{});</script></body></html>",
                      own.url() + "/page.html");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.contains ("shown {}"); }, 30000)) << w.events.joinIntoString ("|");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageProcessesOf (*w.host).size() == 1; }, 10000));
    const int pageProcess = pageProcessesOf (*w.host)[0];

    w.host->evaluateScript ("function save(href,name){var a=document.createElement('a');a.href=href;a.download=name;"
                            "document.body.appendChild(a);a.click();}"
                            "save('/x.bin','sub/dir.bin');save('/y.sh','../../x.sh');save('/z.txt','plain.txt');"
                            "save(URL.createObjectURL(new Blob(['x'])),'/etc/blob.bin');save('data:text/plain,x','a/b.txt');"
                            "document.getElementById('area').click();");
    runMessageLoopFor (10000);

    EXPECT_EQ (pageProcessesOf (*w.host), std::vector<int> { pageProcess }) << "the same page process lives";
    EXPECT_EQ (ended.joinIntoString ("|"), "");
    w.host->evaluateScript ("window.__JUCE__.backend.emitEvent('still',{at:location.pathname});");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.size() >= 2; }, 10000)) << w.events.joinIntoString ("|");
    EXPECT_EQ (w.events[1], "still {\"at\":\"/page.html\"}");
    for (const auto& path : own.seen())
        EXPECT_FALSE (path.endsWith (".bin") || path.endsWith (".sh") || path.endsWith (".txt")) << path;
}

// The page's web process killed from outside: the host hears why the page
// ended, and the next page starts a new process.
TEST (WebViewHostGui, AnEndedPageProcessIsReportedAndTheNextPageShows)
{
    HostWindow w;
    juce::StringArray ended;
    w.host->onPageEnded = [&] (const juce::String& reason) { ended.add (reason); };
    w.host->loadPage ("<html><body><script>window.__JUCE__.backend.emitEvent('first',{});</script></body></html>",
                      "http://page.localhost/");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.contains ("first {}"); }, 30000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageProcessesOf (*w.host).size() == 1; }, 10000));
    const int killed = pageProcessesOf (*w.host)[0];

    ASSERT_EQ (::kill (killed, SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ended.size() >= 1; }, 10000));
    EXPECT_EQ (ended.joinIntoString ("|"), "crashed");
    EXPECT_TRUE (w.host->isHelperReady()) << "the helper itself lives on";

    w.host->loadPage ("<html><body><script>window.__JUCE__.backend.emitEvent('second',{});</script></body></html>",
                      "http://page.localhost/");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.events.contains ("second {}"); }, 30000)) << w.events.joinIntoString ("|");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageProcessesOf (*w.host).size() == 1; }, 10000));
    EXPECT_NE (pageProcessesOf (*w.host)[0], killed);
}

// The helper itself killed from outside: the host starts a new one, tells the
// owner that the page ended with it, and shows the last page again unless
// the owner loads another.
TEST (WebViewHostGui, AnEndedHelperIsReportedAsAnEndedPageAndTheLastPageShowsAgain)
{
    HostWindow w;
    juce::StringArray ended;
    w.host->onPageEnded = [&] (const juce::String& reason) { ended.add (reason); };
    const auto shown = [&] (const juce::String& event)
    {
        int n = 0;
        for (const auto& e : w.events)
            n += e == event ? 1 : 0;
        return n;
    };
    w.host->loadPage ("<html><body><script>window.__JUCE__.backend.emitEvent('shown',{});</script></body></html>",
                      "http://page.localhost/");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown ("shown {}") == 1; }, 30000));

    const int first = w.host->getHelperProcessId();
    ASSERT_GT (first, 0);
    ASSERT_EQ (::kill (first, SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ended.size() >= 1; }, 10000));
    EXPECT_EQ (ended.joinIntoString ("|"), "helper");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown ("shown {}") == 2; }, 30000)) << w.events.joinIntoString ("|");
    EXPECT_NE (w.host->getHelperProcessId(), first);
    EXPECT_EQ (w.host->getStartCount(), 2);

    // This time the owner answers with a page of its own.
    w.host->onPageEnded = [&] (const juce::String& reason)
    {
        ended.add (reason);
        w.host->loadPage ("<html><body><script>window.__JUCE__.backend.emitEvent('other',{});</script></body></html>",
                          "http://page.localhost/");
    };
    ASSERT_EQ (::kill (w.host->getHelperProcessId(), SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown ("other {}") == 1; }, 30000)) << w.events.joinIntoString ("|");
    EXPECT_EQ (ended.joinIntoString ("|"), "helper|helper");
    EXPECT_EQ (shown ("shown {}"), 2) << "the owner's page replaced the last one";
    EXPECT_TRUE (w.host->hasBrowser());
}
