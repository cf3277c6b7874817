// Reports the page's own postpone actions to the program as POSPONED_KINETTO messages.
(function () {
    if (window.__movolaPostponeBridge) {
        return;
    }
    window.__movolaPostponeBridge = true;

    function postToNative(type, payload, meta) {
        try {
            var message = JSON.stringify({
                type: type,
                payload: payload === undefined ? null : payload,
                meta: meta === undefined || meta === null ? {} : meta
            });
            if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage) {
                window.chrome.webview.postMessage(message);
            } else if (window.external && window.external.invoke) {
                window.external.invoke(message);
            } else {
                console.warn('⚠️ [MOVOLA Bridge] No hay puente disponible para postMessage');
            }
        } catch (error) {
            console.warn('⚠️ [MOVOLA Bridge] Error al enviar mensaje nativo', error);
        }
    }

    var eventNames = ['POSPONED_KINETTO', 'postponed-kinetto', 'postponedKinetto', 'kinetto-postponed',
        'KINETTO_POSTPONED'];

    function onPostponeEvent(event) {
        try {
            // An event that bubbles from document to window is one postponement, not two.
            if (event && event.__movolaPostponeHandled) {
                return;
            }
            if (event && typeof event === 'object') {
                event.__movolaPostponeHandled = true;
            }
            var detail = event && typeof event === 'object' && 'detail' in event ? event.detail : null;
            postToNative('POSPONED_KINETTO', detail, {
                source: 'custom-event',
                originalType: event && event.type ? event.type : null
            });
        } catch (error) {
            console.warn('⚠️ [MOVOLA Bridge] Error manejando evento POSPONED_KINETTO', error);
        }
    }

    eventNames.forEach(function (name) {
        window.addEventListener(name, onPostponeEvent);
        document.addEventListener(name, onPostponeEvent);
    });

    window.__movolaEmitPostpone = function (detail, meta) {
        postToNative('POSPONED_KINETTO', detail || null, meta || {source: 'manual-call'});
    };

    var keywords = ['posponer', 'postpone', 'pospuesta', 'postponed'];

    function isPostponeButton(element) {
        if (!element || element.tagName !== 'BUTTON') {
            return false;
        }
        var text = (element.innerText || element.textContent || '').trim().toLowerCase();
        var ariaLabel = ((element.getAttribute && element.getAttribute('aria-label')) || '').toLowerCase();
        return keywords.some(function (word) {
            return text.indexOf(word) !== -1 || ariaLabel.indexOf(word) !== -1;
        });
    }

    function attachButtonHandler(button) {
        if (!button || button.__movolaPostponeHandlerAttached || !isPostponeButton(button)) {
            return;
        }
        button.__movolaPostponeHandlerAttached = true;
        button.addEventListener('click', function () {
            try {
                console.log('[MOVOLA Bridge] Click detectado en botón de posponer');
                postToNative('POSPONED_KINETTO', {
                    source: 'button',
                    ariaLabel: button.getAttribute('aria-label') || null,
                    text: button.innerText || button.textContent || null,
                    className: button.className || null
                }, {source: 'button-click'});
            } catch (error) {
                console.warn('⚠️ [MOVOLA Bridge] Error manejando click de posponer', error);
            }
        }, true);
        console.log('[MOVOLA Bridge] Handler POSPONED_KINETTO adjuntado a botón:',
            button.innerText || button.textContent || '');
    }

    function scanAndAttach(root) {
        if (!root) {
            return;
        }
        if (isPostponeButton(root)) {
            attachButtonHandler(root);
        }
        if (root.querySelectorAll) {
            var buttons = root.querySelectorAll('button');
            for (var i = 0; i < buttons.length; i++) {
                if (isPostponeButton(buttons[i])) {
                    attachButtonHandler(buttons[i]);
                }
            }
        }
    }

    var observing = false;

    function ensureObserver() {
        if (observing || typeof MutationObserver === 'undefined') {
            return;
        }
        observing = true;
        new MutationObserver(function (mutations) {
            mutations.forEach(function (mutation) {
                for (var i = 0; i < mutation.addedNodes.length; i++) {
                    scanAndAttach(mutation.addedNodes[i]);
                }
            });
        }).observe(document.documentElement, {childList: true, subtree: true});
    }

    if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', function () {
            scanAndAttach(document);
            ensureObserver();
        });
    } else {
        scanAndAttach(document);
        ensureObserver();
    }
})();
