// Gives the page window.chrome.webview.postMessage, and nothing else of the host. The text
// travels to the isolated world of the host as a DOM event; the page never sees the channel.
(function () {
    'use strict';
    var chromeObject = window.chrome || {};
    if (chromeObject.webview && chromeObject.webview.__movolaShim) {
        return;
    }
    // Taken now, before any page script could replace them.
    var dispatch = EventTarget.prototype.dispatchEvent;
    var EventType = window.CustomEvent;
    var target = document;
    var stringify = JSON.stringify;

    function postMessage(message) {
        var text = typeof message === 'string' ? message : stringify(message);
        if (typeof text !== 'string') {
            return;
        }
        dispatch.call(target, new EventType('__movola_webview_message', {detail: text}));
    }

    var webview = {};
    Object.defineProperty(webview, 'postMessage', {value: postMessage, enumerable: true});
    Object.defineProperty(webview, '__movolaShim', {value: true});
    // The program never posts to the page; these keep page code that listens from failing.
    Object.defineProperty(webview, 'addEventListener', {value: function () {}, enumerable: true});
    Object.defineProperty(webview, 'removeEventListener', {value: function () {}, enumerable: true});
    chromeObject.webview = webview;
    window.chrome = chromeObject;
})();
