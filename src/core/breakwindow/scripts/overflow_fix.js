// Lets the break page scroll to its bottom inside the break window.
(function () {
    document.body.style.paddingBottom = '50px';
    document.body.style.overflowY = 'auto';
    var mainContent = document.querySelector('main') || document.querySelector('.main') || document.body;
    mainContent.style.minHeight = 'calc(100vh - 50px)';
    mainContent.style.paddingBottom = '50px';
    console.log('✅ CSS de corrección de overflow aplicado');
})();
