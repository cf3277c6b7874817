// The red "Cerrar sesión" button; it comes back whenever the page removes it.
(function () {
    function postLogout() {
        try {
            var message = JSON.stringify({type: 'logout'});
            if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage) {
                window.chrome.webview.postMessage(message);
            } else if (window.external && window.external.invoke) {
                window.external.invoke(message);
            }
        } catch (error) {
            console.warn('⚠️ Error en postMessage logout:', error);
        }
    }

    function ensureLogoutButton() {
        try {
            if (!document.body) {
                return false;
            }
            if (document.getElementById('__movola_logout_btn')) {
                return true;
            }
            var button = document.createElement('button');
            button.id = '__movola_logout_btn';
            button.textContent = 'Cerrar sesión';
            var style = button.style;
            style.position = 'fixed';
            style.top = '12px';
            style.right = '12px';
            style.zIndex = '2147483647';
            style.padding = '10px 14px';
            style.borderRadius = '8px';
            style.border = 'none';
            style.background = '#ef4444';
            style.color = '#fff';
            style.boxShadow = '0 2px 8px rgba(0,0,0,0.2)';
            style.cursor = 'pointer';
            style.fontSize = '14px';
            style.fontFamily = 'inherit';
            style.fontWeight = '500';
            button.addEventListener('click', function (event) {
                event.preventDefault();
                event.stopPropagation();
                postLogout();
            });
            document.body.appendChild(button);
            return true;
        } catch (error) {
            console.error('❌ Error creando botón de logout:', error);
            return false;
        }
    }

    if (!window.__movolaLogoutObserver) {
        window.__movolaLogoutObserver = new MutationObserver(function () {
            ensureLogoutButton();
        });
        window.__movolaLogoutObserver.observe(document.documentElement || document, {childList: true, subtree: true});
    }

    ensureLogoutButton();
    document.addEventListener('DOMContentLoaded', ensureLogoutButton);
    window.addEventListener('load', ensureLogoutButton);
    setTimeout(ensureLogoutButton, 2000);
    setTimeout(ensureLogoutButton, 5000);
    if (!window.__movolaLogoutInterval) {
        window.__movolaLogoutInterval = setInterval(ensureLogoutButton, 1500);
    }
})();
