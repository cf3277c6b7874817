// Runs in the host's isolated world after qwebchannel.js: forwards the texts that the page
// posted through the shim to the host, queueing those posted before the channel is ready.
(function () {
    'use strict';
    var queue = [];
    var host = null;

    function deliver(text, origin) {
        if (host) {
            host.postMessage(text, origin);
        } else {
            queue.push([text, origin]);
        }
    }

    document.addEventListener('__movola_webview_message', function (event) {
        if (typeof event.detail !== 'string') {
            return;
        }
        deliver(event.detail, String(window.location.origin));
    }, true);

    function connect(attempt) {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            if (attempt < 1000) {
                setTimeout(function () { connect(attempt + 1); }, 10);
            }
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            host = channel.objects.movolaHost;
            var waiting = queue;
            queue = [];
            waiting.forEach(function (message) { host.postMessage(message[0], message[1]); });
        });
    }
    connect(0);
})();
