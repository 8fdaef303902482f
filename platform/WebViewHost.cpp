#include "platform/WebViewHost.h"

#include <unistd.h>

#include <X11/Xlib.h>   // last: Xlib defines None, Bool and Status as macros

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    juce::File& helperOverride()
    {
        static juce::File file;
        return file;
    }

    juce::String base64 (const juce::String& text)
    {
        const auto utf8 = text.toRawUTF8();
        return juce::Base64::toBase64 (utf8, std::strlen (utf8));
    }

    // Bounds of the helper's window id as X prints it.
    bool parseWindowId (const juce::String& text, unsigned long& id)
    {
        if (text.isEmpty() || text.length() > 20 || ! text.containsOnly ("0123456789"))
            return false;
        id = (unsigned long) text.getLargeIntValue();
        return id != 0;
    }
}

WebViewHost::WebViewHost (const juce::File& folder, const Fence& f)
    : dataFolder (folder), fence (f)
{
    setOpaque (true);
    const auto program = getHelperProgram();
    available = isDisplayAvailable() && program.existsAsFile()
                && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0;
    if (available)
        start();
}

WebViewHost::~WebViewHost()
{
    stopping = true;
    stopHelper();
}

void WebViewHost::setHelperProgram (const juce::File& program)
{
    helperOverride() = program;
}

juce::File WebViewHost::getHelperProgram()
{
    if (helperOverride() != juce::File())
        return helperOverride();
    // Beside our own executable, as the kernel names it: the framework's
    // executable location is argv[0] taken against the working folder, which
    // is wrong for a program started through PATH or from another folder.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    if (self.existsAsFile())
        return self.getSiblingFile ("dravik-webview");
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getSiblingFile ("dravik-webview");
}

bool WebViewHost::isDisplayAvailable()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim().isNotEmpty()
           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool WebViewHost::hasBrowser() const
{
    return available && ! failed;
}

int WebViewHost::getHelperProcessId() const
{
    return runner.getProcessId();
}

//==============================================================================
void WebViewHost::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (reader.joinable())
        reader.join();

    ready = false;
    const int gen = ++generation;
    ++starts;

    ProcessRunner::Options options;
    options.arguments.add (getHelperProgram().getFullPathName());
    if (dataFolder != juce::File())
    {
        dataFolder.createDirectory();
        options.arguments.add ("--data-dir");
        options.arguments.add (dataFolder.getFullPathName());
    }
    if (fence.pageOrigin.isNotEmpty())
    {
        options.arguments.add ("--page-origin");
        options.arguments.add (fence.pageOrigin);
    }
    for (const auto& origin : fence.resourceOrigins)
    {
        options.arguments.add ("--allow-resource");
        options.arguments.add (origin);
    }
    options.wantStdIn = true;
    // WebKit's own chatter on standard error is not part of the protocol.
    options.includeStdErr = false;
    // The plug must be an X window, whatever desktop the user runs.
    options.extraEnvironment.set ("GDK_BACKEND", "x11");
    // Pages may carry long lines; our own reports are short, a page event
    // is at most a few kilobytes.
    options.maxLineBytes = 1 << 20;

    juce::Component::SafePointer<WebViewHost> safe (this);
    options.onLine = [safe, gen] (const juce::String& line)
    {
        juce::MessageManager::callAsync ([safe, gen, line]
        {
            if (safe != nullptr)
                safe->handleLine (gen, line);
        });
    };

    // The thread lives exactly as long as the helper: the runner ties the
    // helper's life to the thread that started it.
    reader = std::thread ([this, options, safe, gen]
    {
        const auto result = runner.run (options);
        const bool started = result.started;
        juce::MessageManager::callAsync ([safe, gen, started]
        {
            if (safe != nullptr)
                safe->helperEnded (gen, started);
        });
    });
}

void WebViewHost::stopHelper()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++generation;   // reports of the old helper are dropped from here on
    ready = false;
    embedded.reset();
    if (runner.isRunning())
    {
        runner.writeLine ("quit");
        runner.kill();
    }
    if (reader.joinable())
        reader.join();
}

void WebViewHost::handleLine (int gen, const juce::String& line)
{
    if (gen != generation)
        return;

    const auto word = line.upToFirstOccurrenceOf (" ", false, false);
    const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

    if (word == "ready")
    {
        unsigned long windowId = 0;
        if (! parseWindowId (rest.trim(), windowId))
            return;
        ready = true;
        failuresInARow = 0;
        embedded = std::make_unique<juce::XEmbedComponent> (windowId, false, false);
        addAndMakeVisible (*embedded);
        resized();

        auto lines = std::move (waiting);
        waiting.clear();
        for (const auto& l : lines)
            runner.writeLine (l);
    }
    else if (word == "event")
    {
        const auto name = rest.upToFirstOccurrenceOf (" ", false, false);
        const auto json = rest.fromFirstOccurrenceOf (" ", false, false);
        if (name.isNotEmpty() && onEvent)
            onEvent (name, json);
    }
    else if (word == "loaded")
    {
        juce::MemoryOutputStream decoded;
        if (juce::Base64::convertFromBase64 (decoded, rest.trim()) && onPageLoaded)
            onPageLoaded (decoded.toUTF8());
    }
    else if (word == "ended")
    {
        if (onPageEnded)
            onPageEnded (rest.trim());
    }
    else if (word == "open")
    {
        juce::MemoryOutputStream decoded;
        if (juce::Base64::convertFromBase64 (decoded, rest.trim()) && onLinkToOpen)
        {
            const auto address = decoded.toUTF8();
            if (address.startsWith ("https://"))
                onLinkToOpen (address);
        }
    }
}

void WebViewHost::helperEnded (int gen, bool started)
{
    if (gen != generation || stopping)
        return;

    const bool wasReady = ready;
    ready = false;
    {
        // The helper's window died with it; letting go of it makes X answer
        // "no such window", which a program without JUCE's own error
        // handler (a test) would die of. The release ends with an XSync, so
        // every answer arrives while this handler is in place.
        auto* previous = XSetErrorHandler (ignoreXError);
        embedded.reset();
        XSetErrorHandler (previous);
    }
    if (reader.joinable())
        reader.join();

    if (! started || ! wasReady)
        ++failuresInARow;

    // A helper that cannot start (no WebKit, no display for GTK) is given one
    // more chance, then the host reports that it has no browser. An owner
    // still waiting for its page hears that it ended for good.
    if (failuresInARow >= 2)
    {
        failed = true;
        waiting.clear();
        repaint();
        if (lastPageLine.isNotEmpty() && onPageEnded)
            onPageEnded ("helper");
        return;
    }

    // Crashed or killed: start again with the last page queued. A page that
    // was shown ended with the helper, as if its web process had: the owner
    // hears it and may load another page (in place of the queued one).
    waiting.clear();
    if (lastPageLine.isNotEmpty())
        waiting.add (lastPageLine);
    start();
    if (wasReady && lastPageLine.isNotEmpty() && onPageEnded)
        onPageEnded ("helper");
}

void WebViewHost::send (const juce::String& line)
{
    if (! hasBrowser())
        return;
    if (ready && runner.writeLine (line))
        return;
    waiting.add (line);
    // Only the newest page and what follows it matter.
    if (waiting.size() > 64)
        waiting.removeRange (0, waiting.size() - 64);
}

void WebViewHost::loadPage (const juce::String& html, const juce::String& baseAddress)
{
    lastPageLine = "load " + base64 (baseAddress) + " " + base64 (html);
    waiting.clear();   // scripts meant for the previous page
    send (lastPageLine);
}

void WebViewHost::evaluateScript (const juce::String& script)
{
    send ("eval " + base64 (script));
}

void WebViewHost::resized()
{
    if (embedded != nullptr)
    {
        embedded->setBounds (getLocalBounds());
        embedded->updateEmbeddedBounds();
    }
}

void WebViewHost::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
