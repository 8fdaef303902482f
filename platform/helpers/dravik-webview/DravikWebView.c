/*
 * dravik-webview: one web view in a GtkPlug, driven by Dravik through a line
 * protocol. Dravik embeds the plug into its own window (XEmbed) by the window
 * id this program prints.
 *
 * Standard input, one command per line:
 *   load <base64 base URI> <base64 HTML>   shows the page under that address
 *   eval <base64 script>                   runs a script in the page
 *   quit                                   ends the program
 * Standard output, one report per line:
 *   ready <window id>                      the plug exists; embed it
 *   loaded <base64 URI>                    a page finished loading
 *   event <name> <JSON>                    the page called
 *                                          window.__JUCE__.backend.emitEvent
 *   open <base64 URI>                      the user followed an https link
 *                                          that leaves the page (Dravik may
 *                                          hand it to the desktop's browser)
 *   ended <reason>                         the page's web process ended
 *                                          (reason: crashed, memory or
 *                                          requested); the view shows nothing
 *                                          live until the next "load"
 *   error <text>
 *
 * The program ends when its standard input closes (Dravik ended or crashed),
 * on "quit", when standard output breaks, and when its parent dies.
 *
 * The fence (pages come from servers, and a page may try anything):
 * - the top frame shows only the page origin: the origin given with
 *   --page-origin, or else the one of the address each "load" names;
 *   a navigation anywhere else is refused (a link the user clicks is
 *   reported with "open" when it is https);
 * - every request of a page, its frames and their scripts (documents,
 *   scripts, images, fetches, sockets, beacons) goes only to the origins
 *   given with --allow-resource; anything else is blocked by a content
 *   filter that is in place before "ready" is said; a filter that cannot be
 *   compiled ends the program rather than show pages without it;
 * - the bridge (window.__JUCE__) exists only in the top frame of a page of
 *   the page origin;
 * - nothing is ever downloaded: the download attribute of links is off (a
 *   link that carries one is an ordinary link, and no link click leads the
 *   top frame anywhere), an answer the view would not show itself (an
 *   attachment, a type it cannot display) is dropped, and a download that
 *   starts all the same is cancelled before it has a file; no file outside
 *   the data folder is ever touched, not even to clean up.
 * Dravik gives these on the command line; nothing a page does changes them.
 *
 * Usage: dravik-webview [--data-dir FOLDER] [--page-origin ORIGIN]
 *                       [--allow-resource ORIGIN]...
 * An ORIGIN is "scheme://host" or "scheme://host:port"; a host written
 * "*.example.com" stands for example.com and every name under it.
 */
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>
#include <glib/gstdio.h>

#include <stdlib.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static WebKitWebView* view = NULL;
static WebKitUserContentManager* content = NULL;
static GString* pending = NULL;   /* bytes of standard input not yet a full line */
static char token[33];            /* known only to our document-start script */
static char* fixedPageOrigin = NULL;   /* --page-origin, or NULL */
static char* pageOrigin = NULL;        /* the origin the top frame may show */
static GPtrArray* resourceOrigins = NULL;   /* --allow-resource, as given */
static guint64 plugId = 0;
static char* filterFolder = NULL;
static GIOChannel* input = NULL;   /* read only once the filter is in place */

static void say (const char* format, ...) G_GNUC_PRINTF (1, 2);

static void say (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    vfprintf (stdout, format, args);
    va_end (args);
    fputc ('\n', stdout);
    if (fflush (stdout) != 0 || ferror (stdout))
        gtk_main_quit();
}

/* Decodes base64 into a NUL-terminated string; NULL when it is not text. */
static char* decode (const char* text)
{
    gsize length = 0;
    guchar* bytes = g_base64_decode (text, &length);
    char* s = g_malloc (length + 1);
    memcpy (s, bytes, length);
    s[length] = '\0';
    g_free (bytes);
    if (strlen (s) != length || ! g_utf8_validate (s, -1, NULL))
    {
        g_free (s);
        return NULL;
    }
    return s;
}


/* "scheme://host[:port]" of an http(s) address, lower case, without a
   default port; NULL for anything else (about:blank, data:, a broken URI). */
static char* origin_of (const char* uri)
{
    if (uri == NULL)
        return NULL;
    GUri* parsed = g_uri_parse (uri, G_URI_FLAGS_NONE, NULL);
    if (parsed == NULL)
        return NULL;
    char* result = NULL;
    const char* scheme = g_uri_get_scheme (parsed);
    const char* host = g_uri_get_host (parsed);
    if (scheme != NULL && host != NULL && *host != '\0'
        && (g_ascii_strcasecmp (scheme, "http") == 0 || g_ascii_strcasecmp (scheme, "https") == 0)
        && g_uri_get_userinfo (parsed) == NULL)
    {
        char* lowerScheme = g_ascii_strdown (scheme, -1);
        char* lowerHost = g_ascii_strdown (host, -1);
        const int port = g_uri_get_port (parsed);
        const int defaultPort = strcmp (lowerScheme, "https") == 0 ? 443 : 80;
        const gboolean ipv6 = strchr (lowerHost, ':') != NULL;
        if (port > 0 && port != defaultPort)
            result = g_strdup_printf ("%s://%s%s%s:%d", lowerScheme, ipv6 ? "[" : "", lowerHost, ipv6 ? "]" : "", port);
        else
            result = g_strdup_printf ("%s://%s%s%s", lowerScheme, ipv6 ? "[" : "", lowerHost, ipv6 ? "]" : "");
        g_free (lowerScheme);
        g_free (lowerHost);
    }
    g_uri_unref (parsed);
    return result;
}

static gboolean is_page_origin (const char* uri)
{
    char* origin = origin_of (uri);
    const gboolean same = origin != NULL && pageOrigin != NULL && strcmp (origin, pageOrigin) == 0;
    g_free (origin);
    return same;
}

/* The bridge, for the top frame of a page of the page origin only. The
   origin is checked by the script itself as the document starts, before any
   script of the page runs. */
static char* backend_script (void)
{
    return g_strdup_printf (
        "(function(){"
        "if(window.top!==window||location.origin!=='%s')return;"
        "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.dravik;"
        "if(!h)return;"
        "var post=h.postMessage.bind(h);"
        "window.__JUCE__={backend:{emitEvent:function(n,p){"
        "try{post('%s\\n'+String(n)+'\\n'+JSON.stringify(p===undefined?null:p));}catch(e){}"
        "}}};"
        "})();",
        pageOrigin != NULL ? pageOrigin : "", token);
}

static void install_bridge (void)
{
    webkit_user_content_manager_remove_all_scripts (content);
    if (pageOrigin == NULL || strpbrk (pageOrigin, "'\\\n\r<") != NULL)
        return;
    char* source = backend_script();
    WebKitUserScript* script = webkit_user_script_new (source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    g_free (source);
}

/* Content-blocker text of one allowed origin: its address start as a
   regular expression (a literal host, or "*." for a name and those under
   it), ending where the path begins. NULL when the origin is not one. */
static char* origin_filter (const char* origin)
{
    const char* separator = strstr (origin, "://");
    if (separator == NULL)
        return NULL;
    char* scheme = g_strndup (origin, (gsize) (separator - origin));
    const char* host = separator + 3;
    gboolean anyName = FALSE;
    if (g_str_has_prefix (host, "*."))
    {
        anyName = TRUE;
        host += 2;
    }
    if ((strcmp (scheme, "http") != 0 && strcmp (scheme, "https") != 0) || *host == '\0')
    {
        g_free (scheme);
        return NULL;
    }

    GString* regex = g_string_new ("^");
    g_string_append (regex, scheme);
    g_string_append (regex, "://");
    if (anyName)
        g_string_append (regex, "([-a-z0-9]+[.])*");
    for (const char* c = host; *c != '\0'; ++c)
    {
        if (g_ascii_isalnum (*c) || *c == '-')
            g_string_append_c (regex, g_ascii_tolower (*c));
        else if (*c == '.' || *c == ':' || *c == '[' || *c == ']')
            g_string_append_printf (regex, "[%c]", *c);
        else
        {
            g_string_free (regex, TRUE);
            g_free (scheme);
            return NULL;
        }
    }
    g_string_append (regex, "/");
    g_free (scheme);
    return g_string_free (regex, FALSE);
}

static char* filter_rules (void)
{
    /* Everything is blocked, then the allowed origins (and addresses that
       never reach a network: data and blob) are let through again. */
    GString* rules = g_string_new ("[{\"trigger\":{\"url-filter\":\".*\"},\"action\":{\"type\":\"block\"}}");
    g_string_append (rules, ",{\"trigger\":{\"url-filter\":\"^data:\"},\"action\":{\"type\":\"ignore-previous-rules\"}}");
    g_string_append (rules, ",{\"trigger\":{\"url-filter\":\"^blob:\"},\"action\":{\"type\":\"ignore-previous-rules\"}}");
    for (guint i = 0; i < resourceOrigins->len; ++i)
    {
        char* regex = origin_filter (g_ptr_array_index (resourceOrigins, i));
        if (regex == NULL)
            continue;
        GString* escaped = g_string_new (NULL);
        for (const char* c = regex; *c != '\0'; ++c)
        {
            if (*c == '\\' || *c == '"')
                g_string_append_c (escaped, '\\');
            g_string_append_c (escaped, *c);
        }
        g_string_append_printf (rules, ",{\"trigger\":{\"url-filter\":\"%s\"},\"action\":{\"type\":\"ignore-previous-rules\"}}",
                                escaped->str);
        g_string_free (escaped, TRUE);
        g_free (regex);
    }
    /* A document for the top frame only from the page origin: a frame may
       load one of an allowed origin, the top frame may not go there. */
    char* pageRegex = fixedPageOrigin != NULL ? origin_filter (fixedPageOrigin) : NULL;
    if (pageRegex != NULL)
    {
        GString* escaped = g_string_new (NULL);
        for (const char* c = pageRegex; *c != '\0'; ++c)
        {
            if (*c == '\\' || *c == '"')
                g_string_append_c (escaped, '\\');
            g_string_append_c (escaped, *c);
        }
        g_string_append_printf (rules, ",{\"trigger\":{\"url-filter\":\".*\",\"resource-type\":[\"document\"],"
                                       "\"unless-top-url\":[\"%s\"]},\"action\":{\"type\":\"block\"}}", escaped->str);
        g_string_free (escaped, TRUE);
        g_free (pageRegex);
    }
    g_string_append (rules, "]");
    return g_string_free (rules, FALSE);
}

/* The compiled filter is mapped into memory once added: its files are not
   needed after that, and none is left behind. */
static void remove_filter_folder (void)
{
    if (filterFolder == NULL)
        return;
    GDir* dir = g_dir_open (filterFolder, 0, NULL);
    if (dir != NULL)
    {
        const char* name;
        while ((name = g_dir_read_name (dir)) != NULL)
        {
            char* path = g_build_filename (filterFolder, name, NULL);
            g_remove (path);
            g_free (path);
        }
        g_dir_close (dir);
    }
    g_rmdir (filterFolder);
    g_free (filterFolder);
    filterFolder = NULL;
}

static gboolean stdin_ready (GIOChannel* channel, GIOCondition condition, gpointer data);

static void filter_saved (GObject* source, GAsyncResult* result, gpointer data)
{
    (void) data;
    GError* error = NULL;
    WebKitUserContentFilter* filter
        = webkit_user_content_filter_store_save_finish (WEBKIT_USER_CONTENT_FILTER_STORE (source), result, &error);
    if (filter == NULL)
    {
        say ("error the request filter could not be made: %s", error != NULL ? error->message : "?");
        if (error != NULL)
            g_error_free (error);
        remove_filter_folder();
        exit (3);
    }
    webkit_user_content_manager_add_filter (content, filter);
    webkit_user_content_filter_unref (filter);
    remove_filter_folder();
    say ("ready %" G_GUINT64_FORMAT, plugId);
    g_io_add_watch (input, G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR | G_IO_NVAL, stdin_ready, NULL);
}

static void handle_command (char* line)
{
    if (strcmp (line, "quit") == 0)
    {
        gtk_main_quit();
        return;
    }

    char* space = strchr (line, ' ');
    if (space == NULL)
    {
        say ("error unknown command");
        return;
    }
    *space = '\0';
    char* rest = space + 1;

    if (strcmp (line, "load") == 0)
    {
        char* second = strchr (rest, ' ');
        if (second == NULL)
        {
            say ("error load needs an address and a page");
            return;
        }
        *second = '\0';
        char* base = decode (rest);
        char* html = decode (second + 1);
        if (base == NULL || html == NULL)
            say ("error load: bad encoding");
        else if (strcmp (base, "about:blank") == 0)
            webkit_web_view_load_html (view, html, base);
        else
        {
            char* origin = origin_of (base);
            if (origin == NULL || (fixedPageOrigin != NULL && strcmp (origin, fixedPageOrigin) != 0))
                say ("error load: the address is outside the page origin");
            else
            {
                if (pageOrigin == NULL || strcmp (pageOrigin, origin) != 0)
                {
                    g_free (pageOrigin);
                    pageOrigin = g_strdup (origin);
                    install_bridge();
                }
                webkit_web_view_load_html (view, html, base);
            }
            g_free (origin);
        }
        g_free (base);
        g_free (html);
    }
    else if (strcmp (line, "eval") == 0)
    {
        char* script = decode (rest);
        if (script != NULL)
            webkit_web_view_evaluate_javascript (view, script, -1, NULL, NULL, NULL, NULL, NULL);
        else
            say ("error eval: bad encoding");
        g_free (script);
    }
    else
    {
        say ("error unknown command");
    }
}

static gboolean stdin_ready (GIOChannel* channel, GIOCondition condition, gpointer data)
{
    (void) data;
    char buffer[65536];
    gsize got = 0;
    GIOStatus status = G_IO_STATUS_AGAIN;
    if (condition & (G_IO_IN | G_IO_PRI))
        status = g_io_channel_read_chars (channel, buffer, sizeof buffer, &got, NULL);

    if (got > 0)
    {
        g_string_append_len (pending, buffer, (gssize) got);
        char* newline;
        while ((newline = memchr (pending->str, '\n', pending->len)) != NULL)
        {
            const gsize length = (gsize) (newline - pending->str);
            char* line = g_strndup (pending->str, length);
            g_string_erase (pending, 0, (gssize) length + 1);
            if (length > 0 && line[length - 1] == '\r')
                line[length - 1] = '\0';
            handle_command (line);
            g_free (line);
        }
        return TRUE;
    }

    /* End of input, an error or a hang-up: Dravik is gone. */
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR || (condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)))
    {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

static gboolean valid_event_name (const char* name, gsize length)
{
    if (length == 0 || length > 64)
        return FALSE;
    for (gsize i = 0; i < length; ++i)
        if (! g_ascii_isalnum (name[i]) && name[i] != '_')
            return FALSE;
    return TRUE;
}

/* A message from the page: "<token>\n<name>\n<JSON>". Only our document-start
   script knows the token, and it runs in the top frame only; a frame of
   another site that finds the message handler cannot speak for the page. */
static void page_message (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    (void) manager;
    (void) data;
    JSCValue* value = webkit_javascript_result_get_js_value (result);
    if (! jsc_value_is_string (value))
        return;

    if (! is_page_origin (webkit_web_view_get_uri (view)))
        return;

    char* text = jsc_value_to_string (value);
    const gsize tokenLength = strlen (token);
    char* name = text + tokenLength + 1;
    char* json = NULL;
    if (strncmp (text, token, tokenLength) == 0 && text[tokenLength] == '\n'
        && (json = strchr (name, '\n')) != NULL
        && valid_event_name (name, (gsize) (json - name))
        && strchr (json + 1, '\n') == NULL && strchr (json + 1, '\r') == NULL)
    {
        *json = '\0';
        say ("event %s %s", name, json + 1);
    }
    g_free (text);
}

static void load_changed (WebKitWebView* v, WebKitLoadEvent event, gpointer data)
{
    (void) data;
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    const char* uri = webkit_web_view_get_uri (v);
    char* encoded = g_base64_encode ((const guchar*) (uri != NULL ? uri : ""), uri != NULL ? strlen (uri) : 0);
    say ("loaded %s", encoded);
    g_free (encoded);
}

/* No error pages: a refused or failed top-frame load leaves the view as it
   was (WebKit would otherwise show its error page under the refused
   address). */
static gboolean load_failed (WebKitWebView* v, WebKitLoadEvent event, char* uri, GError* error, gpointer data)
{
    (void) v; (void) event; (void) uri; (void) error; (void) data;
    return TRUE;
}

/* Pages never open windows and never ask for permissions. */
static gboolean deny_permission (WebKitWebView* v, WebKitPermissionRequest* request, gpointer data)
{
    (void) v;
    (void) data;
    webkit_permission_request_deny (request);
    return TRUE;
}

static gboolean no_context_menu (WebKitWebView* v, WebKitContextMenu* menu, GdkEvent* event,
                                 WebKitHitTestResult* hit, gpointer data)
{
    (void) v; (void) menu; (void) event; (void) hit; (void) data;
    return TRUE;
}

/* An answer the view would not show itself (an attachment, a type it
   cannot display) would become a download, which WebKit saves into the
   user's download folder without asking: such an answer is dropped and
   its frame keeps what it showed. */
static gboolean decide_response (WebKitResponsePolicyDecision* decision)
{
    gboolean shown = webkit_response_policy_decision_is_mime_type_supported (decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response (decision);
    SoupMessageHeaders* headers = response != NULL ? webkit_uri_response_get_http_headers (response) : NULL;
    const char* disposition = headers != NULL ? soup_message_headers_get_one (headers, "Content-Disposition") : NULL;
    if (disposition != NULL)
    {
        while (*disposition == ' ' || *disposition == '\t')
            ++disposition;
        if (g_ascii_strncasecmp (disposition, "attachment", 10) == 0)
            shown = FALSE;
    }
    if (shown)
        webkit_policy_decision_use (WEBKIT_POLICY_DECISION (decision));
    else
        webkit_policy_decision_ignore (WEBKIT_POLICY_DECISION (decision));
    return TRUE;
}

/* The last fence: whatever still turns into a download is cancelled as it
   starts, before WebKit asks for a destination. Should it ask all the same,
   no destination is ever given (which holds the download) and it is
   cancelled; the name it suggests is never looked at. Nothing here asks
   WebKit for a response's suggested file name either: this WebKit's
   parser of that name (libsoup's) frees memory it does not own when the
   name holds a slash, which aborts the process that parses it. */
static gboolean download_destination (WebKitDownload* download, gchar* suggested, gpointer data)
{
    (void) suggested;
    (void) data;
    webkit_download_cancel (download);
    return TRUE;
}

/* Unreachable while no destination is ever given; should WebKit create one
   all the same, the file it reports it made is removed, and nothing else. */
static void download_created_file (WebKitDownload* download, gchar* destination, gpointer data)
{
    (void) data;
    webkit_download_cancel (download);
    char* path = destination != NULL ? g_filename_from_uri (destination, NULL, NULL) : NULL;
    if (path != NULL)
        g_remove (path);
    g_free (path);
}

static void download_started (WebKitWebContext* context, WebKitDownload* download, gpointer data)
{
    (void) context;
    (void) data;
    g_signal_connect (download, "decide-destination", G_CALLBACK (download_destination), NULL);
    g_signal_connect (download, "created-destination", G_CALLBACK (download_created_file), NULL);
    webkit_download_cancel (download);
}

/* A link's download attribute makes WebKit's page process read the name it
   gives, and a name with a slash ("sub/dir.bin", "../../x.sh") aborts that
   process before any policy is asked (the parser fault above). Without the
   attribute such a link is an ordinary link, which decide_policy refuses
   like every link click. */
static void disable_download_attribute (WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length (features); ++i)
    {
        WebKitFeature* feature = webkit_feature_list_get (features, i);
        if (strcmp (webkit_feature_get_identifier (feature), "DownloadAttribute") == 0)
            webkit_settings_set_feature_enabled (settings, feature, FALSE);
    }
    webkit_feature_list_unref (features);
}

/* The page's web process ended under us (it crashed, was killed, ran out of
   memory): the view shows its last picture, frozen, and hears no script.
   Dravik is told and decides what to show; WebKit starts a new process
   with the next load. */
static void page_process_ended (WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer data)
{
    (void) v;
    (void) data;
    say ("ended %s", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                     : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "requested" : "crashed");
}

/* The top frame goes only to the page origin (and to about:blank, which the
   host loads to empty the view); frames may also go to the allowed origins,
   whose requests the filter then judges. WebKit asks here for the top frame
   and for frames alike, so a frame's navigation to an allowed origin is let
   through and top_frame_guard turns back a top frame that went there. A
   link click is never followed, in any frame and to any address (the pages
   are the host's, given with "load"; a link with a download attribute is
   one of these), and new windows are never opened: an https link the user
   clicked is reported. */
static gboolean decide_policy (WebKitWebView* v, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    (void) v;
    (void) data;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_response (WEBKIT_RESPONSE_POLICY_DECISION (decision));
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;

    WebKitNavigationAction* action
        = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    const gboolean linkClicked = webkit_navigation_action_get_navigation_type (action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ! linkClicked)
    {
        if (uri != NULL && (strcmp (uri, "about:blank") == 0 || is_page_origin (uri)))
        {
            webkit_policy_decision_use (decision);
            return TRUE;
        }
        char* origin = origin_of (uri);
        gboolean frameTarget = FALSE;
        for (guint i = 0; origin != NULL && i < resourceOrigins->len && ! frameTarget; ++i)
        {
            char* regex = origin_filter (g_ptr_array_index (resourceOrigins, i));
            if (regex != NULL)
            {
                char* address = g_strconcat (origin, "/", NULL);
                frameTarget = g_regex_match_simple (regex, address, G_REGEX_CASELESS, 0);
                g_free (address);
            }
            g_free (regex);
        }
        g_free (origin);
        if (frameTarget)
        {
            webkit_policy_decision_use (decision);
            return TRUE;
        }
    }

    if (uri != NULL && linkClicked && webkit_navigation_action_is_user_gesture (action)
        && g_str_has_prefix (uri, "https://") && strlen (uri) < 4096)
    {
        char* encoded = g_base64_encode ((const guchar*) uri, strlen (uri));
        say ("open %s", encoded);
        g_free (encoded);
    }
    webkit_policy_decision_ignore (decision);
    return TRUE;
}

/* A top frame that a frame of an allowed origin sent there (target _top)
   is stopped as soon as it starts, so the page stays; one that got as far
   as showing something else shows a blank page instead. */
static void top_frame_guard (WebKitWebView* v, WebKitLoadEvent event, gpointer data)
{
    (void) data;
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED && event != WEBKIT_LOAD_COMMITTED)
        return;
    const char* uri = webkit_web_view_get_uri (v);
    if (uri == NULL || *uri == '\0' || strcmp (uri, "about:blank") == 0 || is_page_origin (uri))
        return;
    webkit_web_view_stop_loading (v);
    if (event == WEBKIT_LOAD_COMMITTED)
        webkit_web_view_load_html (v, "<!DOCTYPE html><html><body style='background:#000'></body></html>", "about:blank");
}

int main (int argc, char** argv)
{
    /* Dies with Dravik even when Dravik could not close our input. */
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1;
    signal (SIGPIPE, SIG_IGN);

    const char* dataDir = NULL;
    resourceOrigins = g_ptr_array_new_with_free_func (g_free);
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (strcmp (argv[i], "--data-dir") == 0)
            dataDir = argv[i + 1];
        else if (strcmp (argv[i], "--page-origin") == 0)
        {
            g_free (fixedPageOrigin);
            fixedPageOrigin = origin_of (argv[i + 1]);
            if (fixedPageOrigin == NULL)
            {
                fprintf (stdout, "error the page origin is not an http(s) origin\n");
                return 2;
            }
        }
        else if (strcmp (argv[i], "--allow-resource") == 0)
            g_ptr_array_add (resourceOrigins, g_ascii_strdown (argv[i + 1], -1));
    }
    if (fixedPageOrigin != NULL)
        pageOrigin = g_strdup (fixedPageOrigin);

    if (! gtk_init_check (&argc, &argv))
    {
        fprintf (stdout, "error no display\n");
        return 2;
    }

    for (int i = 0; i < 32; ++i)
        token[i] = "0123456789abcdef"[g_random_int_range (0, 16)];
    token[32] = '\0';

    WebKitWebsiteDataManager* data = dataDir != NULL
        ? webkit_website_data_manager_new ("base-data-directory", dataDir, "base-cache-directory", dataDir, NULL)
        : webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager (data);
    g_signal_connect (context, "download-started", G_CALLBACK (download_started), NULL);

    content = webkit_user_content_manager_new();
    install_bridge();
    g_signal_connect (content, "script-message-received::dravik", G_CALLBACK (page_message), NULL);
    webkit_user_content_manager_register_script_message_handler (content, "dravik");

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, NULL));
    WebKitSettings* settings = webkit_web_view_get_settings (view);
    webkit_settings_set_enable_javascript (settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture (settings, FALSE);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    /* No name look-ups for links a page merely shows. */
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_dns_prefetching (settings, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);
    disable_download_attribute (settings);
    GdkRGBA black = { 0.0, 0.0, 0.0, 1.0 };
    webkit_web_view_set_background_color (view, &black);

    g_signal_connect (view, "load-changed", G_CALLBACK (top_frame_guard), NULL);
    g_signal_connect (view, "load-changed", G_CALLBACK (load_changed), NULL);
    g_signal_connect (view, "decide-policy", G_CALLBACK (decide_policy), NULL);
    g_signal_connect (view, "load-failed", G_CALLBACK (load_failed), NULL);
    g_signal_connect (view, "permission-request", G_CALLBACK (deny_permission), NULL);
    g_signal_connect (view, "context-menu", G_CALLBACK (no_context_menu), NULL);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (page_process_ended), NULL);

    GtkWidget* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);
    gtk_widget_realize (plug);

    pending = g_string_new (NULL);
    input = g_io_channel_unix_new (STDIN_FILENO);
    g_io_channel_set_encoding (input, NULL, NULL);
    g_io_channel_set_buffered (input, FALSE);

    /* "ready" only once the request filter is in place. */
    plugId = (guint64) gtk_plug_get_id (GTK_PLUG (plug));
    filterFolder = g_dir_make_tmp ("dravik-webview-filter-XXXXXX", NULL);
    if (filterFolder == NULL)
    {
        say ("error no folder for the request filter");
        return 3;
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new (filterFolder);
    char* rules = filter_rules();
    GBytes* ruleBytes = g_bytes_new_take (rules, strlen (rules));
    webkit_user_content_filter_store_save (store, "fence", ruleBytes, NULL, filter_saved, NULL);
    g_bytes_unref (ruleBytes);
    gtk_main();
    g_object_unref (store);
    remove_filter_folder();

    g_io_channel_unref (input);
    gtk_widget_destroy (plug);
    g_object_unref (content);
    g_ptr_array_unref (resourceOrigins);
    g_free (pageOrigin);
    g_free (fixedPageOrigin);
    g_object_unref (context);
    g_object_unref (data);
    g_string_free (pending, TRUE);
    return 0;
}
