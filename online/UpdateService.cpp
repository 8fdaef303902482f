#include "online/UpdateService.h"

#include <juce_events/juce_events.h>

void UpdateService::checkForUpdatesAsync (std::function<void (const UpdateInfo&)> callback)
{
    UpdateInfo info;
    info.currentVersion = getCurrentVersionString();
    juce::MessageManager::callAsync ([callback = std::move (callback), info]
                                     {
                                         if (callback)
                                             callback (info);
                                     });
}

juce::String UpdateService::getCurrentVersionString()
{
    return JUCE_APPLICATION_VERSION_STRING;
}
