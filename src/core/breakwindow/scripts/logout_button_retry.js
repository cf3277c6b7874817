// Second, reduced attempt at the logout button: the button alone, no observer, no timers.
(function () {
    if (!document.body || document.getElementById('__movola_logout_btn')) {
        return;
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
    button.addEventListener('click', function (event) {
        event.preventDefault();
        event.stopPropagation();
        try {
            var message = JSON.stringify({type: 'logout'});
            if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage) {
                window.chrome.webview.postMessage(message);
            } else if (window.external && window.external.invoke) {
                window.external.invoke(message);
            }
        } catch (error) {
            // Nothing to do: the page has no other way to log out.
        }
    });
    document.body.appendChild(button);
})();
