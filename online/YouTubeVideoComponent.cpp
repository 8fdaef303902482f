/*
 * Shows a deck's video by building a small HTML page around the video service's embed iframe and
 * loading it into a web view under a local page address. The player is steered by JSON commands
 * posted into the page. The page relays the player's reports back as "ytState" events, and
 * handleStateEvent uses the first of them to settle what a reload owes: the volume set last and
 * the position to the tenth of a second. loadVideo and reloadVideo choose a request path,
 * showPlayerPage renders it through serveResource, and showBlank and pageEnded empty the view. A
 * bar above the view shows a badge, a mode button and a volume readout; barLayout gives its
 * geometry for painting and for hit-testing alike, and a timer repaints it while it fades.
 */
#include "online/YouTubeVideoComponent.h"

#include "common/JsonReader.h"
#include "common/YouTubeVideoId.h"
#include "online/Endpoints.h"
#include "platform/ShellOpener.h"
#include "platform/WebViewHost.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

using Role = DjPalette::Role;

namespace
{
    // In mode 1 the bar stays fully visible for overlayShowMs after the last mouse move, press or
    // mode change, then fades out over overlayFadeMs (see barOpacity).
    constexpr int overlayShowMs = 2200;
    constexpr int overlayFadeMs = 400;

    // Our page's own address. ".localhost" names can never lead off this
    // machine; the page is handed to the web view, never fetched.
    const char* const pageRoot = "http://dravik.localhost/";

    // Called twice in Pimpl's constructor: once to create the folder, then to hand the same path
    // to the web view.
    juce::File profileFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Dravik").getChildFile ("WebView2Profile");
    }

    // An origin goes into the page's script as a quoted string: only the
    // characters an origin can hold are let through.
    bool isPlainOrigin (const juce::String& origin)
    {
        return origin.isNotEmpty()
               && origin.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:/[]");
    }

    juce::String originOf (const juce::String& address)
    {
        const int schemeEnd = address.indexOf ("://");
        if (schemeEnd <= 0)
            return {};
        // The search starts past "://" so that the scheme's own slashes are not taken as the start
        // of the path.
        const int pathStart = address.indexOfAnyOf ("/?#", schemeEnd + 3);
        const auto origin = (pathStart < 0 ? address : address.substring (0, pathStart)).toLowerCase();
        return isPlainOrigin (origin) ? origin : juce::String();
    }

    // The player page may show itself only, and load only from the video
    // service: the embed player's origin and the thumbnail host from the
    // endpoints table (under the test override, loopback addresses only),
    // plus the hosts the service's player streams and draws from.
    WebViewHost::Fence playerFence()
    {
        WebViewHost::Fence fence;
        fence.pageOrigin = originOf (pageRoot);
        // An entry whose address yields no readable origin is skipped; addIfNotAlreadyThere keeps
        // one copy when both entries share an origin.
        for (const char* entry : { "youtubeWeb", "thumbnails" })
        {
            const auto origin = originOf (Endpoints::get (entry));
            if (origin.isNotEmpty())
                fence.resourceOrigins.addIfNotAlreadyThere (origin);
        }
        // The wildcard hosts are added only without the override, so under it the fence holds
        // nothing but the endpoint-table origins.
        if (! Endpoints::isOverridden())
            for (const char* origin : { "https://*.youtube.com", "https://*.youtube-nocookie.com", "https://*.ytimg.com",
                                        "https://*.googlevideo.com", "https://*.ggpht.com", "https://*.gstatic.com" })
                fence.resourceOrigins.add (origin);
        return fence;
    }

    // Gives -1 for missing or blank text, which handleStateEvent and the caller of onPlayerState
    // read as "not reported".
    double numberOf (const juce::var& v)
    {
        // Read as the page sent it: a number, or text that holds one.
        const auto text = v.toString().trim();
        return text.isEmpty() ? -1.0 : text.getDoubleValue();
    }
}

//==============================================================================
struct YouTubeVideoComponent::Pimpl
{
    // The folder is created before the WebViewHost is built on it. Every callback reaches back
    // through owner, which is why the destructor drops the browser before anything else in the
    // component.
    explicit Pimpl (YouTubeVideoComponent& o) : owner (o)
    {
        profileFolder().createDirectory();
        browser = std::make_unique<WebViewHost> (profileFolder(), playerFence());
        // A link out of the player (the service's logo, a title) opens in
        // the user's browser.
        browser->onLinkToOpen = [] (const juce::String& address) { ShellOpener::openUrl (address); };
        // Any page end, whatever its address, goes to pageEnded, which blanks the view.
        browser->onPageEnded = [this] (const juce::String&) { owner.pageEnded(); };
        browser->onPageLoaded = [this] (const juce::String& address)
        {
            // Only the load of the address showPlayerPage asked for last sets pageLoaded; the load
            // of any other address (the blank page, or a player-less page whose pageAddress was
            // cleared) leaves it false.
            if (address == owner.pageAddress)
                owner.pageLoaded = true;
        };
        browser->onEvent = [this] (const juce::String& name, const juce::String& json)
        {
            if (name != "ytState")
                return;
            // The page sends a flat {state,time,dur} object, so small size and depth limits
            // suffice; a payload that fails to parse is dropped without a report.
            JsonReader::Limits limits;
            limits.maxBytes = 4096;
            limits.maxDepth = 4;
            const auto parsed = JsonReader::parse (json, limits);
            if (parsed.ok())
                owner.handleStateEvent (parsed.value);
        };
    }

    YouTubeVideoComponent& owner;
    std::unique_ptr<WebViewHost> browser;
    // These three are the defaults serveResource uses when a path carries no "v=" query; loadVideo
    // and reloadVideo set them just before a page is shown.
    juce::String videoId;
    bool autoplay = false;
    int start = 0;   // whole seconds
};

//==============================================================================
YouTubeVideoComponent::YouTubeVideoComponent()
{
    // The Pimpl is made first because the browser lives inside it.
    pimpl = std::make_unique<Pimpl> (*this);
    addAndMakeVisible (*pimpl->browser);
    setOpaque (false);
}

YouTubeVideoComponent::~YouTubeVideoComponent()
{
    // The timer is stopped and the browser destroyed first, while the Pimpl and the owner its
    // callbacks point at still exist.
    stopTimer();
    pimpl->browser.reset();
    pimpl.reset();
}

bool YouTubeVideoComponent::hasBrowser() const
{
    // When this is false, loadVideo and the commands only update the stored deck state.
    return pimpl->browser != nullptr && pimpl->browser->hasBrowser();
}

WebViewHost& YouTubeVideoComponent::getWebViewHost() const
{
    return *pimpl->browser;
}

juce::String YouTubeVideoComponent::getResourceProviderRoot()
{
    return pageRoot;
}

juce::String YouTubeVideoComponent::getEmbedOrigin()
{
    return originOf (Endpoints::get ("youtubeWeb"));
}

//==============================================================================
juce::String YouTubeVideoComponent::escapeHtml (const juce::String& text)
{
    // '&' is replaced first; done later, it would also catch the entities already inserted,
    // turning "<" into "&amp;lt;".
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;")
               .replace ("\"", "&quot;").replace ("'", "&#39;");
}

juce::String YouTubeVideoComponent::buildEmbeddedPlayerHtml (const juce::String& videoId, bool autoplay,
                                                             const juce::String& origin, const juce::String& title,
                                                             int startSeconds)
{
    // The embed player is the only peer the page listens to; its origin comes
    // from the endpoints table, never from the page's own input.
    const auto embedBase = Endpoints::get ("youtubeWeb");
    const auto embedOrigin = originOf (embedBase);
    // Without a valid id or a readable embed origin, the page is built without the iframe but
    // keeps the blocker and the script, so the view shows black.
    const bool playable = YouTubeVideoId::isValid (videoId) && embedOrigin.isNotEmpty();

    juce::String embed;
    if (playable)
    {
        embed = embedBase + "/embed/" + videoId + "?autoplay=" + (autoplay ? "1" : "0")
                + "&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1";
        if (startSeconds > 0)
            embed << "&start=" << startSeconds;
        // The origin must pass the same character set originOf applies, so it holds no quote that
        // could end the src attribute.
        if (origin.isNotEmpty() && isPlainOrigin (origin))
            embed << "&origin=" << origin;
    }

    juce::String html;
    html << "<!DOCTYPE html><html><head>"
         << "<meta charset='utf-8'>"
         << "<meta name='viewport' content='width=device-width, initial-scale=1'>"
         << "<meta name='referrer' content='strict-origin-when-cross-origin'>"
         << "<title>" << escapeHtml (title) << "</title>"
         << "<style>"
         << "*{margin:0;padding:0;box-sizing:border-box}"
         << "html,body{width:100%;height:100%;overflow:hidden;background:#000}"
         << "#player{width:100%;height:100%;position:absolute;top:0;left:0;border:none}"
         << "#blocker{position:absolute;top:0;left:0;width:100%;height:100%;z-index:10;background:transparent;pointer-events:none}"
         << "</style></head><body>";
    if (playable)
        html << "<iframe id='player' src='" << embed << "' "
             << "referrerpolicy='strict-origin-when-cross-origin' "
             << "allow='accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture' "
             << "allowfullscreen></iframe>";
    // EMBED_ORIGIN is either empty or passed isPlainOrigin, so it cannot end its quoted string.
    // The script maps infoDelivery and onStateChange messages to {state,time,dur}, with -1 for
    // each field absent, and drops a report in which all three are missing. The "listening"
    // message is sent at once and again every 1.5 s, so a player that loads after the first one
    // still receives it.
    html << "<div id='blocker'></div>"
         << "<script>"
         << "var EMBED_ORIGIN='" << embedOrigin << "';"
         << "function ytmsg(o){try{var f=document.getElementById('player');"
         << "if(f&&f.contentWindow)f.contentWindow.postMessage(JSON.stringify(o),'*');}catch(e){}}"
         << "window.addEventListener('message', function(e){"
         // Only the embed player's own frame is heard: a message from any
         // other origin or window (the page itself included) is dropped.
         << "var pf=document.getElementById('player');"
         << "if(e.origin!==EMBED_ORIGIN||!pf||e.source!==pf.contentWindow){return;}"
         << "try{var d=e.data; if(typeof d==='string'){d=JSON.parse(d);}"
         << "if(!d||!window.__JUCE__||!window.__JUCE__.backend){return;}"
         << "var st=-1,t=-1,du=-1;"
         << "if(d.event==='infoDelivery'&&d.info){var i=d.info;"
         << "if(typeof i.playerState==='number'){st=i.playerState;}"
         << "if(typeof i.currentTime==='number'){t=i.currentTime;}"
         << "if(typeof i.duration==='number'){du=i.duration;}}"
         << "else if(d.event==='onStateChange'){st=d.info;}"
         << "else{return;}"
         << "if(st<0&&t<0&&du<0){return;}"
         << "window.__JUCE__.backend.emitEvent('ytState',{state:st,time:t,dur:du});"
         << "}catch(err){}});"
         << "ytmsg({event:'listening',id:'dravik'});"
         << "setInterval(function(){ytmsg({event:'listening',id:'dravik'});},1500);"
         << "</script></body></html>";
    return html;
}

// The command is placed inside single quotes unchanged, so it must hold no single quote or
// backslash; the fixed JSON commands in this file hold none. The message goes to the page's own
// window and to the first iframe.
juce::String YouTubeVideoComponent::commandScript (const juce::String& command)
{
    return "try { var msg = '" + command + "'; window.postMessage(msg, '*'); var f = document.querySelector('iframe'); "
           "if(f) f.contentWindow.postMessage(msg, '*'); } catch(e){}";
}

// Starts from the Pimpl's stored id, autoplay and start, and lets the query override them. For
// example, "player.html?v=X&a=0&t=42" gives id X, no autoplay and start 42. A "t=" value holding
// anything but digits gives 0, and digits are cut to the first seven, so "t=123456789" gives
// 1234567.
juce::String YouTubeVideoComponent::serveResource (const juce::String& path) const
{
    auto id = pimpl->videoId;
    auto autoplay = pimpl->autoplay;
    auto start = pimpl->start;
    if (path.contains ("v="))
    {
        juce::StringArray tokens;
        tokens.addTokens (path.fromFirstOccurrenceOf ("?", false, false), "&", {});
        for (const auto& token : tokens)
        {
            if (token.startsWith ("v="))
                id = token.substring (2);
            else if (token.startsWith ("a="))
                autoplay = token.substring (2) == "1";
            else if (token.startsWith ("t="))
                start = token.substring (2).containsOnly ("0123456789") ? token.substring (2, 9).getIntValue() : 0;
        }
    }
    // The origin passed is the page root without its trailing slash, which is the page's own
    // origin. The title goes only into the page of the video loaded last.
    return buildEmbeddedPlayerHtml (id, autoplay, getResourceProviderRoot().trimCharactersAtEnd ("/"),
                                    id == videoId ? title : juce::String(), start);
}

//==============================================================================
void YouTubeVideoComponent::loadVideo (const juce::String& id, const juce::String& newTitle, bool autoplay)
{
    // The deck-side state is set even without a browser, so getVideoId and getTitle reflect the
    // request. A fresh load owes no volume or seek, unlike a reload.
    videoId = id;
    title = newTitle;
    volumeOwed = false;
    seekOwed = -1.0;
    wantPlaying = autoplay;
    if (hasBrowser())
    {
        pimpl->videoId = id;
        pimpl->autoplay = autoplay;
        // A fresh load always begins at the video's first second.
        pimpl->start = 0;
        const auto path = "player.html?v=" + id + "&a=" + (autoplay ? "1" : "0");
        if (YouTubeVideoId::isValid (id))
            showPlayerPage (path);
        else
        {
            // For an invalid id, pageAddress is cleared so that no load notice sets pageLoaded,
            // and the player-less page is shown at the page root; the path built above is not
            // used.
            pageAddress.clear();
            pageLoaded = false;
            pimpl->browser->loadPage (buildEmbeddedPlayerHtml ({}, false, {}), getResourceProviderRoot());
        }
    }
    repaint();
}

// Reloads only the video the Pimpl already shows. Example: 83.46 s gives tenth = floor(834.6 +
// 0.5) / 10 = 83.5, start 83, path "...&t=83" and seekOwed 83.5. A position of 0.03 s gives tenth
// 0.0, start 0 and nothing owed. NaN or infinite positions read as 0, and others are clamped to
// [0, 1e8].
void YouTubeVideoComponent::reloadVideo (double seconds, bool playing)
{
    if (! hasBrowser() || ! YouTubeVideoId::isValid (videoId) || videoId != pimpl->videoId)
        return;
    // The embed starts on whole seconds only: on the one at or before the
    // position, which the player is then sought to, to the tenth of a second
    // (see seekOwed).
    const double at = std::isfinite (seconds) ? juce::jlimit (0.0, 1.0e8, seconds) : 0.0;
    const double tenth = std::floor (at * 10.0 + 0.5) / 10.0;
    const int start = (int) std::floor (tenth);
    pimpl->autoplay = playing;
    pimpl->start = start;
    const auto path = "player.html?v=" + videoId + "&a=" + (playing ? "1" : "0") + "&t=" + juce::String (start);
    showPlayerPage (path);
    // These are set after showPlayerPage has cleared pageHeard, so the new page's first report is
    // what settles them.
    volumeOwed = true;
    wantPlaying = playing;
    seekOwed = tenth > 0.0 ? tenth : -1.0;
}

void YouTubeVideoComponent::showPlayerPage (const juce::String& path)
{
    // pageAddress is the full address that onPageLoaded compares against, and the HTML comes from
    // serveResource for the same path, so the query decides what the page plays.
    pageAddress = getResourceProviderRoot() + path;
    pageLoaded = false;
    pageHeard = false;
    pimpl->browser->loadPage (serveResource (path), pageAddress);
}

void YouTubeVideoComponent::showBlank()
{
    pageAddress.clear();
    pageLoaded = false;
    pageHeard = false;
    // The blank page loads under "about:blank", which never equals a player pageAddress, so
    // pageLoaded stays false; owed volume and seek are dropped because no player is left to take
    // them.
    pimpl->browser->loadPage ("<!DOCTYPE html><html><body style='background:#000'></body></html>", "about:blank");
    volumeOwed = false;
    seekOwed = -1.0;
}

void YouTubeVideoComponent::dropPage()
{
    if (hasBrowser())
        showBlank();
}

void YouTubeVideoComponent::pageEnded()
{
    // The picture would stay as the page left it, frozen (or, after the
    // helper's end, the page would start again from its own first second):
    // the view is emptied, and the owner decides whether the video comes back.
    showBlank();
    // onVideoLost fires only while a video is still set; after unload has cleared videoId, an
    // ended page is blanked without it.
    if (videoId.isNotEmpty() && onVideoLost)
        onVideoLost();
}

void YouTubeVideoComponent::runCommand (const juce::String& command)
{
    // Without a browser the command is dropped, not queued; seekOwed and volumeOwed carry what a
    // new page must still receive.
    if (hasBrowser())
        pimpl->browser->evaluateScript (commandScript (command));
}

void YouTubeVideoComponent::play()
{
    wantPlaying = true;
    // A paused reload still owes its position: a seek starts the player
    // there (from its cued state, the embed plays after a seek).
    if (seekOwed >= 0.0 && pageHeard)
        sendOwedSeek();
    runCommand ("{\"event\":\"command\",\"func\":\"playVideo\",\"args\":\"\"}");
}

void YouTubeVideoComponent::pause()
{
    wantPlaying = false;
    runCommand ("{\"event\":\"command\",\"func\":\"pauseVideo\",\"args\":\"\"}");
}

void YouTubeVideoComponent::seekTo (double seconds)
{
    if (! std::isfinite (seconds))
        return;
    // The deck's own seek replaces the position a reload owes; before the
    // page's player listens the command is lost, so it is owed instead.
    if (seekOwed >= 0.0)
        seekOwed = pageHeard ? -1.0 : juce::jmax (0.0, seconds);
    sendSeek (seconds);
}

void YouTubeVideoComponent::sendSeek (double seconds)
{
    // In the embed player's seekTo, the trailing true allows seeking beyond the data already
    // buffered.
    runCommand ("{\"event\":\"command\",\"func\":\"seekTo\",\"args\":[" + juce::String (seconds) + ", true]}");
}

void YouTubeVideoComponent::sendOwedSeek()
{
    // The owed value is cleared before sending, so each owed position is sent once.
    const double target = seekOwed;
    seekOwed = -1.0;
    sendSeek (target);
}

void YouTubeVideoComponent::setVolume (float v)
{
    // Changes under 0.005 are ignored: 0.502 after 0.5 sends nothing and keeps 0.5.
    v = juce::jlimit (0.0f, 1.0f, v);
    if (std::abs (v - volume) < 0.005f)
        return;
    volume = v;
    sendVolume();
    repaint();
}

void YouTubeVideoComponent::sendVolume()
{
    // The volume is truncated to whole percent on the player's 0–100 scale, so 0.999 sends 99.
    runCommand ("{\"event\":\"command\",\"func\":\"setVolume\",\"args\":[" + juce::String ((int) (volume * 100.0f)) + "]}");
}

void YouTubeVideoComponent::unload()
{
    if (hasBrowser())
    {
        // The pause is sent before the blank page replaces the player. The deck state below is
        // cleared even without a browser.
        pause();
        showBlank();
    }
    volumeOwed = false;
    seekOwed = -1.0;
    videoId.clear();
    title.clear();
    repaint();
}

void YouTubeVideoComponent::handleStateEvent (const juce::var& payload)
{
    // An array is an "object" to juce::var too: only a real object counts.
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
        return;

    // A missing property reads as -1, the same as a blank one.
    const auto read = [object] (const char* name)
    {
        return object->hasProperty (name) ? numberOf (object->getProperty (name)) : -1.0;
    };

    const double s = read ("state");
    // Negative or non-finite (including NaN) states become -1; others are truncated to int.
    const int state = (s < 0.0 || ! std::isfinite (s)) ? -1 : (int) s;
    double time = read ("time");
    double duration = read ("dur");
    if (! std::isfinite (time))
        time = -1.0;
    if (! std::isfinite (duration))
        duration = -1.0;

    // A report carrying nothing (no state, no time, and a duration of at most 0) is ignored and
    // does not count as hearing from the page. Example: {state:1,time:12.3} passes with duration
    // -1.
    if (state < 0 && time < 0.0 && duration <= 0.0)
        return;
    // The page's player listens now: a reloaded one gets the volume set
    // last and, when it is to play, the position to the tenth of a second
    // (a paused one gets it when it is played: a seek would start it).
    pageHeard = true;
    if (volumeOwed)
    {
        volumeOwed = false;
        sendVolume();
    }
    // The seek goes out only when the deck wants to play; a paused reload keeps it owed for
    // play().
    if (seekOwed >= 0.0 && wantPlaying)
        sendOwedSeek();
    if (onPlayerState)
        onPlayerState (state, time, duration);
}

//==============================================================================
void YouTubeVideoComponent::setMode (int m)
{
    // The mode is clamped to 0..2, and the hold time restarts so the bar shows fully. The timer
    // runs only in modes 1 and 2, where timerCallback stops it itself.
    mode = juce::jlimit (0, 2, m);
    overlayHideAt = juce::Time::getMillisecondCounter() + overlayShowMs;
    repaint();
    if (mode == 0)
        stopTimer();
    else
        startTimerHz (10);
    // resized() is called directly because the web view's area depends on the mode, not only on
    // the size.
    resized();
    repaint();
}

void YouTubeVideoComponent::resized()
{
    auto bounds = getLocalBounds();
    // Example: at 300x200 in mode 0 the web view gets (2,26,296,172); in mode 2 it gets
    // (0,40,300,160).
    if (mode == 2)
    {
        bounds.removeFromTop (juce::jmin (bounds.getHeight(), 40));
        pimpl->browser->setBounds (bounds);
    }
    else
    {
        bounds.removeFromTop (juce::jmin (bounds.getHeight(), 24));
        bounds = bounds.reduced (2);
        pimpl->browser->setBounds (bounds.withSize (juce::jmax (0, bounds.getWidth()), juce::jmax (0, bounds.getHeight())));
    }
}

// Example: bounds (0,0,300,200) in mode 0 give bar (6,2,288,20), badge (6,2,96,20), readout
// (230,2,64,20), a slot of 26 at x 204, and mode button (206,4,22,16). At narrow widths the
// readout shrinks first, then the slot, then the badge.
YouTubeVideoComponent::BarLayout YouTubeVideoComponent::barLayout (juce::Rectangle<int> b, int mode)
{
    BarLayout layout;
    if (mode == 2)
        layout.bar = { b.getX() + 8, b.getY() + 5, b.getWidth() - 16, juce::jmin (b.getHeight(), 36) - 10 };
    else
        layout.bar = { b.getX() + 6, b.getY() + 2, b.getWidth() - 12, juce::jmin (b.getHeight(), 24) - 4 };
    layout.bar.setSize (juce::jmax (0, layout.bar.getWidth()), juce::jmax (0, layout.bar.getHeight()));

    auto bar = layout.bar;
    const int badgeWidth = juce::jmin (bar.getWidth(), 96);
    layout.badge = bar.removeFromLeft (badgeWidth);
    const int rest = layout.bar.getWidth() - badgeWidth;
    const int readoutWidth = juce::jmin (rest, 64);
    layout.readout = bar.removeFromRight (readoutWidth);
    const int space = rest - readoutWidth;
    const int slot = juce::jmin (space, 26);
    const auto slotArea = bar.removeFromRight (slot);
    layout.modeButton = { slotArea.getX() + 2, slotArea.getY() + 2,
                          juce::jmax (0, slotArea.getWidth() - 4), juce::jmax (0, slotArea.getHeight() - 4) };
    // With no slot left the button is zero-sized, so it is neither drawn nor hit by the mouse
    // handlers.
    if (slot <= 0)
        layout.modeButton = { slotArea.getX(), slotArea.getY(), 0, 0 };
    return layout;
}

float YouTubeVideoComponent::barOpacity() const
{
    if (mode != 1)
        return 1.0f;
    const auto now = juce::Time::getMillisecondCounter();
    // The wrapped difference is read as signed, so a hide time still ahead reads as at most 0 even
    // across a counter wraparound.
    if ((juce::int32) (now - overlayHideAt) <= 0)
        return 1.0f;
    const auto past = (float) (now - overlayHideAt);
    // Example: 100 ms past the hide time gives 1 - 100/400 = 0.75; 400 ms or more gives 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - past / (float) overlayFadeMs);
}

void YouTubeVideoComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (mode == 2)
    {
        const auto layout = barLayout (bounds, mode);
        g.setColour (DjPalette::get (Role::videoOnlyFace));
        // In mode 2 only the strip down to 5 px below the bar is filled, since the web view covers
        // the rest. Example: height 200 gives bar bottom 31 and a fill 36 px high.
        g.fillRect (bounds.withHeight (juce::jmin (bounds.getHeight(), layout.bar.getBottom() + 5)));
        paintOverlay (g, 1.0f);
        return;
    }

    // Other modes draw a rounded face and edge under the whole component and the bar at its fading
    // opacity.
    g.setColour (DjPalette::get (Role::videoFace));
    g.fillRoundedRectangle (bounds.toFloat(), 10.0f);
    g.setColour (DjPalette::get (Role::videoEdge));
    g.drawRoundedRectangle (bounds.toFloat(), 10.0f, 1.5f);
    paintOverlay (g, barOpacity());
}

void YouTubeVideoComponent::paintOverlay (juce::Graphics& g, float opacity)
{
    if (opacity <= 0.0f)
        return;
    const auto layout = barLayout (getLocalBounds(), mode);
    juce::Graphics::ScopedSaveState state (g);
    // The bar is drawn into one transparency layer so the fade applies to it as a whole, instead
    // of to each overlapping shape.
    g.beginTransparencyLayer (opacity);

    const auto white = juce::Colours::white;
    if (layout.badge.getWidth() > 0)
    {
        const auto badge = layout.badge.toFloat();
        g.setColour (DjPalette::get (Role::videoBadge).withAlpha (0.2f));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (DjPalette::get (Role::videoBadge));
        g.drawRoundedRectangle (badge, 4.0f, 1.0f);
        LucideIcons::drawIcon (g, LucideIcons::IconType::Monitor, { badge.getX() + 4.0f, badge.getY() + 3.0f, 13.0f, 13.0f },
                               DjPalette::get (Role::videoBadgeIcon), 1.6f, false);
        g.setColour (white);
        g.setFont (juce::Font (9.5f, juce::Font::bold));
        g.drawText ("YOUTUBE", badge.withTrimmedLeft (20.0f), juce::Justification::centredLeft, false);
    }

    if (layout.modeButton.getWidth() > 0 && layout.modeButton.getHeight() > 0)
    {
        const auto b = layout.modeButton.toFloat();
        g.setColour (DjPalette::get (Role::videoBarButton));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (white.withAlpha (0.75f));
        g.drawRoundedRectangle (b, 3.0f, 1.0f);

        // Example: a 22 px button gives an inset of 4.84 and arms of 7.04.
        const float inset = b.getWidth() * 0.22f;
        const float arm = b.getWidth() * 0.32f;
        const auto square = b.reduced (inset, inset);
        const bool inwards = mode == 2;
        juce::Path marks;
        const juce::Point<float> corners[] = { square.getTopLeft(), square.getTopRight(), square.getBottomRight(), square.getBottomLeft() };
        for (int i = 0; i < 4; ++i)
        {
            // Each mark: two strokes meeting at its corner, pointing out of
            // the square (enlarge) or, in "video only", into it (shrink).
            const auto c = corners[i];
            const float sx = (i == 0 || i == 3) ? 1.0f : -1.0f;   // towards the square's inside
            const float sy = (i < 2) ? 1.0f : -1.0f;
            const auto tip = inwards ? c + juce::Point<float> (sx * arm, sy * arm) : c;
            const float dx = inwards ? -sx : sx;
            const float dy = inwards ? -sy : sy;
            marks.startNewSubPath (tip + juce::Point<float> (dx * arm, 0.0f));
            marks.lineTo (tip);
            marks.lineTo (tip + juce::Point<float> (0.0f, dy * arm));
        }
        g.setColour (white);
        g.strokePath (marks, juce::PathStrokeType (1.3f));

        // The centre dot marks mode 1, where the bar fades.
        if (mode == 1)
        {
            g.setColour (white.withAlpha (0.8f));
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (b.getCentre()));
        }
    }

    if (layout.readout.getWidth() > 0)
    {
        const auto r = layout.readout.toFloat();
        g.setColour (DjPalette::get (Role::videoBarButton));
        g.fillRoundedRectangle (r, 4.0f);
        // The percent is truncated, so any volume under 0.01 shows "MUTED".
        const int percent = (int) (volume * 100.0f);
        g.setFont (juce::Font ("Segoe UI", 9.5f, juce::Font::plain));
        if (percent < 1)
        {
            g.setColour (DjPalette::get (Role::videoBadgeIcon));
            g.drawText ("MUTED", r, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (DjPalette::get (Role::videoVolumeText));
            g.drawText (juce::String::formatted ("VOL %d%%", percent), r, juce::Justification::centred, false);
        }
    }
    g.endTransparencyLayer();
}

void YouTubeVideoComponent::mouseMove (const juce::MouseEvent& e)
{
    const bool overButton = barLayout (getLocalBounds(), mode).modeButton.contains (e.getPosition());
    setMouseCursor (overButton ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Any move restarts the hold time and repaints, so the bar shows fully again.
    overlayHideAt = juce::Time::getMillisecondCounter() + overlayShowMs;
    repaint();
}

void YouTubeVideoComponent::mouseDown (const juce::MouseEvent& e)
{
    overlayHideAt = juce::Time::getMillisecondCounter() + overlayShowMs;
    repaint();
    // Only a press inside the drawn button fires onModeButton; any press restarts the hold time.
    if (barLayout (getLocalBounds(), mode).modeButton.contains (e.getPosition()) && onModeButton)
        onModeButton();
}

void YouTubeVideoComponent::mouseExit (const juce::MouseEvent&)
{
    if (mode != 0)
        repaint();
}

void YouTubeVideoComponent::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Repainting goes on until 500 ms past the hide time, which covers the 400 ms fade, then the
    // timer stops; in mode 0 it stops at once.
    if (mode == 0 || (juce::int32) (now - overlayHideAt) > 500)
    {
        stopTimer();
        return;
    }
    repaint();
}
