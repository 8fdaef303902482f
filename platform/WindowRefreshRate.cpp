// The framework's own X11 declarations, for its connection to the server.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowRefreshRate.h"

#include <map>
#include <optional>

#include <X11/Xlib.h>

//==============================================================================
class WindowRefreshRate::DrawingSender : private juce::AsyncUpdater
{
public:
    ~DrawingSender() override { cancelPendingUpdate(); }
    void soon() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFlush (windowSystem->getDisplay());
    }
};

namespace
{
    // Each display's own rate, as the framework found it, and what we last
    // wrote there. A display list the framework read again after a change of
    // screens holds fresh values, told apart from ours by comparison.
    struct Remembered
    {
        std::optional<double> own, written;
    };
    std::map<juce::String, Remembered>& remembered()
    {
        static std::map<juce::String, Remembered> map;
        return map;
    }

    // A connection of our own: the framework's is private to it. Opened once
    // and kept for the life of the program.
    ::Display* connection()
    {
        static ::Display* display = XOpenDisplay (nullptr);
        return display;
    }

    // A gravity notice makes the window read its geometry, and with it the
    // rate, again. (A configure notice would do too, but it also closes any
    // open menu of a window with a native title bar.) Sent without an event
    // mask, it goes to the client that made the window: the framework.
    void noticeTo (juce::Component& c)
    {
        auto* peer = c.getPeer();
        auto* x = connection();
        if (peer == nullptr || x == nullptr)
            return;
        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        XEvent event {};
        event.xgravity.type = GravityNotify;
        event.xgravity.display = x;
        event.xgravity.event = window;
        event.xgravity.window = window;
        XSendEvent (x, window, False, NoEventMask, &event);
        XFlush (x);
    }
}

// Every repaint in a window travels up to the window's own component, whose
// cached-image hook hears of it. The framework paints a window's own
// component itself, so the hook's paint is never used there.
class WindowRefreshRate::RepaintHook : public juce::CachedComponentImage
{
public:
    RepaintHook (juce::Component& c, WindowRefreshRate& r) : component (c), owner (r) {}

    void paint (juce::Graphics& g) override    { component.paintEntireComponent (g, false); }
    bool invalidateAll() override               { owner.repaintAsked(); return true; }
    bool invalidate (const juce::Rectangle<int>&) override { owner.repaintAsked(); return true; }
    void releaseResources() override {}

private:
    juce::Component& component;
    WindowRefreshRate& owner;
};

WindowRefreshRate::WindowRefreshRate() = default;

WindowRefreshRate::~WindowRefreshRate()
{
    stopTimer();
    cancelPendingUpdate();
    stopWatching();
}

void WindowRefreshRate::repaintAsked()
{
    if (rate > 0)
        triggerAsyncUpdate();
}

void WindowRefreshRate::handleAsyncUpdate()
{
    if (watched != nullptr)
        if (auto* peer = watched->getPeer())
            peer->performAnyPendingRepaintsNow();
}

void WindowRefreshRate::watchRepaints (juce::Component& window)
{
    if (watched.getComponent() == &window && hook != nullptr && window.getCachedComponentImage() == hook)
        return;
    stopWatching();
    // Only a window without a cached image of its own is watched.
    if (window.getCachedComponentImage() != nullptr)
        return;
    hook = new RepaintHook (window, *this);
    window.setCachedComponentImage (hook);
    watched = &window;
}

void WindowRefreshRate::stopWatching()
{
    if (watched != nullptr && hook != nullptr && watched->getCachedComponentImage() == hook)
        watched->setCachedComponentImage (nullptr);
    hook = nullptr;
    watched = nullptr;
}

void WindowRefreshRate::set (juce::Component& anyComponentInWindow, int hz)
{
    hz = juce::jmax (0, hz);
    auto* peer = anyComponentInWindow.getPeer();
    if (peer == nullptr)
        return;
    rate = hz;
    watchRepaints (peer->getComponent());

    // The framework reads the rate from its list of displays whenever it
    // learns the window's geometry; the list is its own but open to change.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    bool changed = false;
    for (auto& display : displays.displays)
    {
        auto& r = remembered()[display.totalArea.toString()];
        if (display.verticalFrequencyHz != r.written)
            r.own = display.verticalFrequencyHz;
        // A display that reports no rate (a virtual one) gets 60 Hz, the
        // rate our views draw at, rather than the framework's 100.
        const auto full = r.own.has_value() && *r.own > 0.0 ? *r.own : (double) fallbackHz;
        const auto wanted = std::optional<double> (hz > 0 ? (double) hz : full);
        if (display.verticalFrequencyHz != wanted)
        {
            display.verticalFrequencyHz = wanted;
            changed = true;
        }
        r.written = wanted;
    }
    if (! changed)
        return;

    // The notice can sit unread in the framework's queue of X events when it
    // arrives while the framework waits for some other answer from the
    // server; it is then handled only when the next event comes. Sent again
    // 40 and 250 ms later, each notice also brings a stuck one out; every one
    // of them reads the rate that holds when it is handled.
    noticeTo (anyComponentInWindow);
    target = &anyComponentInWindow;
    resendsLeft = 2;
    startTimer (40);
}

void WindowRefreshRate::timerCallback()
{
    if (target != nullptr)
        noticeTo (*target);
    if (--resendsLeft > 0)
        startTimer (210);
    else
        stopTimer();
}

void WindowRefreshRate::sendDrawingSoon()
{
    if (drawingSender == nullptr)
        drawingSender = std::make_unique<DrawingSender>();
    drawingSender->soon();
}
