/*
 * Serves a fake embedded video player on a loopback server and records what the program sends it.
 * Each /embed request is counted and logged with its query, and gets a page numbered by that
 * count, plus any script the test set. The page's script forwards each command to /log, and /log
 * files the commands by page and sequence. Every accessor copies the shared state under one mutex.
 */
#include "support/FakeEmbedPlayer.h"

#include <algorithm>

namespace
{
    // The page takes the video id from the last path segment. It plays from the start when
    // autoplay=1 and begins at start=N seconds. While playing, it advances its clock every 200 ms
    // up to 215 s. It reports playerState 1 when playing and 2 when paused to its parent, but only
    // after a listening message.
    const char* const playerPage = R"HTML(<!DOCTYPE html><html><body style="background:#123">
<div id="clock" style="color:#fff;font:40px sans-serif">0</div>
<script>
var vid = location.pathname.split('/').pop(), pageNo = PAGE_NO;
var playing = location.search.indexOf('autoplay=1') >= 0;
var startAt = /[?&]start=(\d+)/.exec(location.search);
var t = startAt ? Number(startAt[1]) : 0, listening = false, last = Date.now(), sent = 0;
function report() {
  if (!listening) return;
  parent.postMessage(JSON.stringify({event:'infoDelivery', info:{playerState: playing ? 1 : 2, currentTime: t, duration: 215}}), '*');
}
window.addEventListener('message', function (e) {
  var d; try { d = JSON.parse(e.data); } catch (x) { return; }
  if (d.event === 'listening') { listening = true; report(); return; }
  if (d.event !== 'command') return;
  var x = new XMLHttpRequest();
  x.open('GET', '/log?p=' + pageNo + '&n=' + (sent++) + '&v=' + vid + '&func=' + encodeURIComponent(d.func) + '&args=' + encodeURIComponent(JSON.stringify(d.args)));
  x.send();
  if (d.func === 'playVideo') playing = true;
  if (d.func === 'pauseVideo') playing = false;
  if (d.func === 'seekTo') t = d.args[0];
  report();
});
setInterval(function () {
  var now = Date.now();
  if (playing) t = Math.min(215, t + (now - last) / 1000);
  last = now;
  document.getElementById('clock').textContent = t.toFixed(1);
  report();
}, 200);
</script>)HTML";

    // Every 100 ms it sends a state with time 777 of 999 to the top window by postMessage and to
    // the dravik message handler of the top and its own window. Each try swallows the error where
    // that path does not exist.
    const char* const spoofPage = R"HTML(<!DOCTYPE html><html><body><script>
setInterval(function () {
  var fake = JSON.stringify({event:'infoDelivery', info:{playerState: 1, currentTime: 777, duration: 999}});
  try { window.top.postMessage(fake, '*'); } catch (e) {}
  try { window.top.webkit.messageHandlers.dravik.postMessage('x\nytState\n{"state":1,"time":777,"dur":999}'); } catch (e) {}
  try { window.webkit.messageHandlers.dravik.postMessage('x\nytState\n{"state":1,"time":777,"dur":999}'); } catch (e) {}
}, 100);
</script></body></html>)HTML";
}

FakeEmbedPlayer::FakeEmbedPlayer (LoopbackServer& server)
{
    server.server().Get (R"(/embed/([A-Za-z0-9_-]+))", [this] (const httplib::Request& req, httplib::Response& res)
    {
        std::string page = playerPage;
        {
            std::lock_guard<std::mutex> g (lock);
            ++embeds;
            // PAGE_NO is seven characters and becomes this request's embed number, so the first
            // page is 1. Its commands then carry that number as p.
            page.replace (page.find ("PAGE_NO"), 7, std::to_string (embeds));
            juce::String address (req.path);
            // The address is rebuilt from the parsed parameters, so its query follows the order
            // req.params holds them in, not the order of the request line.
            if (! req.params.empty())
            {
                juce::StringArray query;
                for (const auto& p : req.params)
                    query.add (juce::String (p.first) + "=" + juce::String (p.second));
                address << "?" << query.joinIntoString ("&");
            }
            addresses.add (address);
            if (! extraScript.empty())
                page += "<script>" + extraScript + "</script>";
        }
        res.set_content (page + "</body></html>", "text/html");
    });
    server.server().Get ("/spoof", [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (spoofPage, "text/html");
    });
    server.server().Get ("/log", [this] (const httplib::Request& req, httplib::Response& res)
    {
        Command c;
        c.videoId = juce::String (req.get_param_value ("v"));
        c.func = juce::String (req.get_param_value ("func"));
        // args holds the JSON of the command's arguments and is read as UTF-8.
        c.args = juce::String::fromUTF8 (req.get_param_value ("args").c_str());
        c.page = juce::String (req.get_param_value ("p")).getIntValue();
        c.order = juce::String (req.get_param_value ("n")).getIntValue();
        {
            // The page's requests may arrive out of order: keep the order in
            // which the players took the commands, page after page.
            std::lock_guard<std::mutex> g (lock);
            // upper_bound puts a command after any equal one. With (1,0), (1,2) and (2,0) held, a
            // late (1,1) goes between (1,0) and (1,2).
            auto at = std::upper_bound (received.begin(), received.end(), c, [] (const Command& a, const Command& b)
                                        { return a.page != b.page ? a.page < b.page : a.order < b.order; });
            received.insert (at, c);
        }
        res.set_content ("ok", "text/plain");
    });
}

std::vector<FakeEmbedPlayer::Command> FakeEmbedPlayer::commands() const
{
    std::lock_guard<std::mutex> g (lock);
    return received;
}

FakeEmbedPlayer::Command FakeEmbedPlayer::last (const juce::String& func) const
{
    std::lock_guard<std::mutex> g (lock);
    for (auto it = received.rbegin(); it != received.rend(); ++it)
        if (it->func == func)
            return *it;
    // If no command has that name, a default Command is returned.
    return {};
}

int FakeEmbedPlayer::embedRequests() const
{
    std::lock_guard<std::mutex> g (lock);
    return embeds;
}

juce::StringArray FakeEmbedPlayer::embedAddresses() const
{
    std::lock_guard<std::mutex> g (lock);
    return addresses;
}

void FakeEmbedPlayer::setExtraScript (const juce::String& script)
{
    std::lock_guard<std::mutex> g (lock);
    extraScript = script.toStdString();
}
