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
 *   error <text>
 *
 * The program ends when its standard input closes (Dravik ended or crashed),
 * on "quit", when standard output breaks, and when its parent dies.
 *
 * Usage: dravik-webview [--data-dir FOLDER]
 */
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static WebKitWebView* view = NULL;
static GString* pending = NULL;   /* bytes of standard input not yet a full line */
static char token[33];            /* known only to our document-start script */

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
        if (base != NULL && html != NULL)
            webkit_web_view_load_html (view, html, base);
        else
            say ("error load: bad encoding");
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

static char* backend_script (void)
{
    return g_strdup_printf (
        "(function(){"
        "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.dravik;"
        "if(!h)return;"
        "var post=h.postMessage.bind(h);"
        "window.__JUCE__={backend:{emitEvent:function(n,p){"
        "try{post('%s\\n'+String(n)+'\\n'+JSON.stringify(p===undefined?null:p));}catch(e){}"
        "}}};"
        "})();",
        token);
}

int main (int argc, char** argv)
{
    /* Dies with Dravik even when Dravik could not close our input. */
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1;
    signal (SIGPIPE, SIG_IGN);

    const char* dataDir = NULL;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp (argv[i], "--data-dir") == 0)
            dataDir = argv[i + 1];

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

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    char* source = backend_script();
    WebKitUserScript* script = webkit_user_script_new (source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    g_free (source);
    g_signal_connect (content, "script-message-received::dravik", G_CALLBACK (page_message), NULL);
    webkit_user_content_manager_register_script_message_handler (content, "dravik");

    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content, NULL));
    WebKitSettings* settings = webkit_web_view_get_settings (view);
    webkit_settings_set_enable_javascript (settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture (settings, FALSE);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA black = { 0.0, 0.0, 0.0, 1.0 };
    webkit_web_view_set_background_color (view, &black);

    g_signal_connect (view, "load-changed", G_CALLBACK (load_changed), NULL);
    g_signal_connect (view, "permission-request", G_CALLBACK (deny_permission), NULL);
    g_signal_connect (view, "context-menu", G_CALLBACK (no_context_menu), NULL);

    GtkWidget* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    gtk_widget_show_all (plug);
    gtk_widget_realize (plug);

    pending = g_string_new (NULL);
    GIOChannel* input = g_io_channel_unix_new (STDIN_FILENO);
    g_io_channel_set_encoding (input, NULL, NULL);
    g_io_channel_set_buffered (input, FALSE);
    g_io_add_watch (input, G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR | G_IO_NVAL, stdin_ready, NULL);

    say ("ready %lu", (unsigned long) gtk_plug_get_id (GTK_PLUG (plug)));
    gtk_main();

    g_io_channel_unref (input);
    gtk_widget_destroy (plug);
    g_object_unref (content);
    g_object_unref (context);
    g_object_unref (data);
    g_string_free (pending, TRUE);
    return 0;
}
