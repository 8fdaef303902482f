/*
 * Hosts the ten settings pages behind a tab row, with only the current page visible, inside a
 * viewport over a plain content component. Tab selection and language changes go through
 * refreshTabVisibility, which shows one page, refreshes it and recolours the buttons. resized then
 * lays that page out for the viewport's width, narrowing it for a scroll bar when it is taller
 * than the view. Apply asks every page in a fixed order and shows the first failure, or a
 * settings-file failure, in the footer. It waits for pages still pending, which report later
 * through applyFinished; otherwise it calls onClose.
 */
#include "preferences/SettingsModalComponent.h"
#include "common/SettingsFile.h"

#include "preferences/DesignTab.h"
#include "preferences/DevicesTab.h"
#include "preferences/DonateTab.h"
#include "preferences/AIMatchTab.h"
#include "preferences/HostedPage.h"
#include "preferences/GeneralTab.h"
#include "preferences/MidiTab.h"
#include "preferences/ShortcutsTab.h"
#include "preferences/SoundTab.h"
#include "preferences/StreamingTab.h"
#include "preferences/VersionTab.h"

#include "engine/AudioEngine.h"
#include "ui/ButtonKeyboard.h"
#include "ui/KeysStayTraverser.h"

using Role = DjPalette::Role;
using Icon = LucideIcons::IconType;

namespace
{
    // Ten buttons at a 71-pixel pitch span 9 * 71 + 68 = 707 pixels, which is the tabRowWidth used
    // to centre the row.
    constexpr int tabPitch = 71, tabWidth = 68, tabRowWidth = 707;
    constexpr int headerHeight = 56, footerHeight = 52;

    juce::String tabName (int tab)
    {
        switch (tab)
        {
            case SettingsModalComponent::generalTab:   return LanguageManager::choose ("General", "General", "Geral");
            case SettingsModalComponent::devicesTab:   return LanguageManager::choose ("Dispositivos", "Devices", "Dispositivos");
            case SettingsModalComponent::soundTab:     return LanguageManager::choose ("Sonido", "Sound", "Som");
            case SettingsModalComponent::midiTab:      return "MIDI";
            case SettingsModalComponent::shortcutsTab: return LanguageManager::choose ("Shortcuts", "Shortcuts", "Atalhos");
            case SettingsModalComponent::streamingTab: return "Streaming";
            case SettingsModalComponent::aiMatchTab:   return LanguageManager::choose ("IA Match", "AI Match", "IA Match");
            case SettingsModalComponent::donateTab:    return LanguageManager::choose ("Donar", "Donate", "Doar");
            case SettingsModalComponent::designTab:    return LanguageManager::choose ("Diseño", "Design", "Design");
            case SettingsModalComponent::versionTab:   return LanguageManager::choose ("Versión", "Version", "Versão");
            default:                                   return {};
        }
    }

    // Indexed by SettingsTab, so this order has to match the enum and tabName.
    constexpr Icon tabIcons[] = { Icon::Settings, Icon::Headphones, Icon::Volume2, Icon::Zap, Icon::Keyboard,
                                  Icon::Monitor, Icon::Sparkles, Icon::Coffee, Icon::SlidersVertical, Icon::Tag };
}

// initialTab is clamped, so an out-of-range value opens the first or last tab; for example, 12
// opens versionTab.
SettingsModalComponent::SettingsModalComponent (AudioEngine& e, MidiTabHost& m, int initialTab, UpdateActions updates,
                                                OnlineKeyActions keys)
    : engine (e), midiHost (m), currentTab (juce::jlimit (0, numTabs - 1, initialTab))
{
    for (int i = 0; i < numTabs; ++i)
    {
        tabButtons[(size_t) i] = std::make_unique<SettingsTabButton> ("tab" + juce::String (i));
        setupTabButton (*tabButtons[(size_t) i], tabIcons[i], i);
    }

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    // The window takes the keys when it opens, not its first control: a
    // stray Return presses nothing. Tab goes on to the tabs and controls;
    // the scrolling area itself is no stop of its own.
    setWantsKeyboardFocus (true);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    // One line per tab: the page that edits it.
    pages[generalTab]   = std::make_unique<GeneralTab> (engine, [this] { if (onDownloadsFolderChanged) onDownloadsFolderChanged(); });
    pages[devicesTab]   = std::make_unique<DevicesTab> (engine);
    pages[soundTab]     = std::make_unique<SoundTab> (engine);
    pages[midiTab]      = std::make_unique<MidiTab> (midiHost);
    pages[shortcutsTab] = std::make_unique<ShortcutsTab>();
    // keys is passed here as an lvalue before the next line moves it into the AI Match page, so
    // the moving line has to come last.
    pages[streamingTab] = std::make_unique<StreamingTab> (keys);
    pages[aiMatchTab]   = std::make_unique<AIMatchTab> (std::move (keys));
    auto donate = std::make_unique<DonateTab> (updates.openDonationPage);
    // The raw pointer is taken before ownership moves into HostedPage, so the height lambda can
    // query the tab itself.
    auto* donateView = donate.get();
    pages[donateTab]    = std::make_unique<HostedPage> (std::move (donate), [donateView] { return donateView->getContentHeight(); });
    pages[designTab]    = std::make_unique<DesignTab>();
    auto version = std::make_unique<VersionTab> (std::move (updates));
    auto* versionView = version.get();
    // The forwarding lambda reads onUpdateAvailabilityChanged only when it fires, so the owner may
    // set that callback after construction.
    version->onUpdateAvailabilityChanged = [this] (bool available) { if (onUpdateAvailabilityChanged) onUpdateAvailabilityChanged (available); };
    pages[versionTab]   = std::make_unique<HostedPage> (std::move (version), [versionView] { return versionView->getContentHeight(); },
                                                        [versionView] { versionView->tabShown(); });

    for (auto& p : pages)
    {
        // Pages are added hidden; refreshTabVisibility then shows only the current one.
        content.addChildComponent (*p);
        p->onApplyFinished = [this] (const juce::String& reason) { applyFinished (reason); };
    }

    undoButton.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::prefsUndoFace));
    undoButton.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::prefsText));
    undoButton.onClick = [this] { if (onClose) onClose(); };
    applyButton.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::prefsApplyFace));
    applyButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    applyButton.onClick = [this] { applySettings(); };
    ButtonKeyboard::leaveToWindow (undoButton);
    ButtonKeyboard::leaveToWindow (applyButton);
    addAndMakeVisible (undoButton);
    addAndMakeVisible (applyButton);

    footerStatus.setFont (juce::Font (11.0f, juce::Font::bold));
    footerStatus.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (footerStatus);

    // The listener is registered before the first updateTexts, and the destructor removes it.
    LanguageManager::getInstance().addListener (this);
    updateTexts();
    refreshTabVisibility();
    // setSize triggers resized, which needs the pages and buttons created above.
    setSize (740, 540);
}

SettingsModalComponent::~SettingsModalComponent()
{
    LanguageManager::getInstance().removeListener (this);
    // The pages go before the content component that shows them.
    for (auto& p : pages)
        content.removeChildComponent (p.get());
}

juce::String SettingsModalComponent::windowTitle()
{
    return LanguageManager::choose ("Preferencias de Dravik", "Dravik Preferences", "Prefer\xc3\xaancias do Dravik");
}

std::unique_ptr<juce::ComponentTraverser> SettingsModalComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<KeysStayTraverser>();
}

void SettingsModalComponent::setupTabButton (DjButton& button, Icon icon, int tab)
{
    button.setIcon (icon, 14.0f);
    button.setText (tabName (tab));
    button.setFontSize (10.5f);
    button.setCornerRadius (6.0f);
    // Each button captures its own index, so a click selects that tab through selectTab's range
    // check.
    button.onClick = [this, tab] { selectTab (tab); };
    addAndMakeVisible (button);
}

void SettingsModalComponent::setTabButtonSelected (DjButton& button, bool selected)
{
    if (selected)
        button.setColours (DjPalette::get (Role::prefsTabSelected), DjPalette::get (Role::prefsAccent),
                           DjPalette::get (Role::prefsAccent), DjPalette::get (Role::prefsAccent).withAlpha (0.6f));
    else
        button.setColours (juce::Colours::transparentBlack, DjPalette::get (Role::prefsMuted),
                           DjPalette::get (Role::prefsMuted), juce::Colours::transparentBlack);
    button.repaint();
}

void SettingsModalComponent::selectTab (int tab)
{
    // Out-of-range indexes are ignored, and the current tab stays as it is.
    if (tab < 0 || tab >= numTabs)
        return;
    currentTab = tab;
    refreshTabVisibility();
    // The new page starts scrolled to the top; resized then sizes the content for it.
    viewport.setViewPosition (0, 0);
    resized();
    repaint();
}

void SettingsModalComponent::refreshTabVisibility()
{
    for (int i = 0; i < numTabs; ++i)
        page (i).setVisible (i == currentTab);
    // Only the shown page is refreshed; the version page learns through this that it is on screen.
    page (currentTab).refresh();
    for (int i = 0; i < numTabs; ++i)
        setTabButtonSelected (*tabButtons[(size_t) i], i == currentTab);
}

void SettingsModalComponent::updateTexts()
{
    // The title is renamed only when a DialogWindow holds this component.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->setName (windowTitle());
    for (int i = 0; i < numTabs; ++i)
        tabButtons[(size_t) i]->setText (tabName (i));
    undoButton.setButtonText (LanguageManager::choose ("Deshacer", "Undo", "Desfazer"));
    applyButton.setButtonText (LanguageManager::choose ("Aplicar", "Apply", "Aplicar"));
    for (auto& p : pages)
        p->updateTexts();
    // A status message shown in the old language is hidden rather than translated.
    footerStatus.setVisible (false);
    // Visibility and layout run again because relabelled pages and buttons may need new sizes.
    refreshTabVisibility();
    resized();
    repaint();
}

void SettingsModalComponent::applySettings()
{
    // The order in which the owners are written: streaming, general
    // (autoplay), AI, then the device's buffer size.
    juce::String failure;
    bool pending = false;
    // Comparing the settings-file failure count before and after shows whether any write failed,
    // whatever the pages return.
    const int settingsFailuresBefore = SettingsFile::failureCount();
    // Every page's apply runs even after one fails, and only the first non-empty reason is kept.
    // For example, if streaming and sound both fail, the footer shows the streaming reason.
    for (int tab : { streamingTab, generalTab, aiMatchTab, soundTab, devicesTab, midiTab, shortcutsTab, donateTab, designTab, versionTab })
    {
        const auto reason = page (tab).apply();
        if (failure.isEmpty())
            failure = reason;
        // A single pending page is enough to keep the window open.
        pending = pending || page (tab).applyIsPending();
    }
    // The settings file itself could not be written (a full disk, a
    // read-only folder): that is what the user is told, whatever a page
    // made of it, and the window stays as not applied.
    if (SettingsFile::failureCount() != settingsFailuresBefore)
        failure = SettingsFile::lastFailureText();
    // Remembered for applyFinished, so a later success cannot close a window that shows an earlier
    // failure.
    appliedWithFailure = failure.isNotEmpty();

    if (failure.isNotEmpty())
    {
        showFooterStatus (failure, Role::prefsFailure);
        return;
    }
    if (pending)
    {
        // The window stays, and answers, until the outcome is known.
        applyButton.setEnabled (false);
        showFooterStatus (LanguageManager::choose ("Aplicando…", "Applying…", "Aplicando…"), Role::prefsPlain);
        return;
    }
    footerStatus.setVisible (false);
    if (onClose)
        onClose();
}

void SettingsModalComponent::applyFinished (const juce::String& reason)
{
    // Apply is enabled again whatever the outcome, so the user can retry after a failure.
    applyButton.setEnabled (true);
    if (reason.isNotEmpty())
    {
        showFooterStatus (reason, Role::prefsFailure);
        return;
    }
    // What the other pages said at Apply still stands.
    if (appliedWithFailure)
        return;
    footerStatus.setVisible (false);
    if (onClose)
        onClose();
}

void SettingsModalComponent::showFooterStatus (const juce::String& text, DjPalette::Role colour)
{
    footerStatus.setColour (juce::Label::textColourId, DjPalette::get (colour));
    footerStatus.setText (text, juce::dontSendNotification);
    footerStatus.setVisible (true);
}

void SettingsModalComponent::layoutContent (int width)
{
    auto& shown = page (currentTab);
    shown.layoutFor (width);
}

void SettingsModalComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The tab row is centred; at the constructor's width of 740, left is (740 - 707) / 2 = 16.
    const int left = (W - tabRowWidth) / 2;
    for (int i = 0; i < numTabs; ++i)
        tabButtons[(size_t) i]->setBounds (left + tabPitch * i, 8, tabWidth, 34);

    viewport.setBounds (getLocalBounds().withTrimmedTop (headerHeight).withTrimmedBottom (footerHeight));

    auto& shown = page (currentTab);
    // The floors of 100 keep a page from being laid out at zero or negative size before the window
    // has its real size.
    int w = juce::jmax (viewport.getWidth(), 100);
    const int v = juce::jmax (viewport.getHeight(), 100);
    int h = v;
    // Pages that report they fill the viewport skip measuring and get exactly the viewport's
    // height.
    if (! shown.fillsViewport())
    {
        // Laying the page out at full width first gives the height it needs without a scroll bar.
        shown.setBounds (0, 0, w, v);
        layoutContent (w);
        h = shown.neededHeight();
        // When that height exceeds the view, a vertical scroll bar will take room. The page is
        // therefore laid out again, narrower by the bar's thickness, and measured anew, since
        // narrower text may wrap taller.
        if (v < h)
        {
            w = juce::jmax (w - viewport.getScrollBarThickness(), 100);
            shown.setSize (w, v);
            layoutContent (w);
            h = shown.neededHeight();
        }
    }
    // The content is never shorter than the view, so a short page still fills it.
    content.setBounds (0, 0, w, juce::jmax (h, v));
    shown.setBounds (content.getLocalBounds());
    layoutContent (w);

    applyButton.setBounds (W - 96, H - 38, 80, 26);
    undoButton.setBounds (W - 186, H - 38, 80, 26);
    // The status takes the footer's left part up to the Undo button, and its width is clamped at
    // zero in narrow windows.
    footerStatus.setBounds (16, H - 38, juce::jmax (0, W - 186 - 16 - 8), 26);
}

void SettingsModalComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::dialogBackground));
    g.setColour (DjPalette::get (Role::prefsEdge));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (DjPalette::get (Role::prefsDivider));
    g.fillRect (0, 48, getWidth(), 1);

    auto footer = getLocalBounds().removeFromBottom (48);
    g.setColour (DjPalette::get (Role::prefsFooter));
    g.fillRect (footer);
    g.setColour (DjPalette::get (Role::prefsDivider));
    g.fillRect (footer.getX(), footer.getY(), footer.getWidth(), 1);
}
