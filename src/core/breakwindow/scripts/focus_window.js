// Asks the page for keyboard focus right after the break window opened.
(function () {
    try {
        window.focus();
        if (typeof document.hasFocus === 'function' && !document.hasFocus()) {
            window.focus();
            setTimeout(function () { window.focus(); }, 100);
            setTimeout(function () { window.focus(); }, 300);
            setTimeout(function () { window.focus(); }, 500);
        }
        console.log('✅ Ventana enfocada con JS');
    } catch (error) {
        console.warn('⚠️ Error al enfocar ventana: ', error);
    }
})();
