// The "Sonido" on/off switch. The program puts the stored setting in place of the marker below
// on each injection; a later injection only re-renders the switch that is already there.
(function () {
    var isEnabled = __MOVOLA_SOUND_ENABLED__;

    function postToggleSound() {
        try {
            var message = JSON.stringify({type: 'TOGGLE_BREAK_SOUND'});
            if (window.chrome && window.chrome.webview && window.chrome.webview.postMessage) {
                window.chrome.webview.postMessage(message);
            } else if (window.external && window.external.invoke) {
                window.external.invoke(message);
            }
        } catch (error) {
            console.warn('⚠️ Error en postMessage toggle sound:', error);
        }
    }

    function renderState(wrapper) {
        var track = wrapper.querySelector('.__movola_sound_switch_track');
        var thumb = wrapper.querySelector('.__movola_sound_switch_thumb');
        var onText = wrapper.querySelector('.__movola_sound_switch_text_on');
        var offText = wrapper.querySelector('.__movola_sound_switch_text_off');
        if (!track || !thumb || !onText || !offText) {
            return;
        }
        if (isEnabled) {
            track.style.background = '#10c95a';
            thumb.style.transform = 'translateX(32px)';
            onText.style.opacity = '1';
            offText.style.opacity = '0';
        } else {
            track.style.background = '#d1d5db';
            thumb.style.transform = 'translateX(0px)';
            onText.style.opacity = '0';
            offText.style.opacity = '1';
        }
    }

    function switchText(className, text, side, colour) {
        var span = document.createElement('span');
        span.className = className;
        span.textContent = text;
        var style = span.style;
        style.position = 'absolute';
        style[side] = '4px';
        style.width = '24px';
        style.top = '50%';
        style.transform = 'translateY(-50%)';
        style.textAlign = 'center';
        style.fontSize = '9px';
        style.fontWeight = '700';
        style.color = colour;
        style.transition = 'opacity 180ms ease';
        return span;
    }

    function ensureSoundButton() {
        try {
            if (!document.body) {
                return false;
            }
            var wrapper = document.getElementById('__movola_sound_toggle_wrapper');
            if (!wrapper) {
                wrapper = document.createElement('div');
                wrapper.id = '__movola_sound_toggle_wrapper';
                var ws = wrapper.style;
                ws.position = 'fixed';
                ws.top = '54px';
                ws.right = '12px';
                ws.zIndex = '2147483647';
                ws.display = 'flex';
                ws.flexDirection = 'column';
                ws.alignItems = 'flex-end';
                ws.gap = '6px';

                var label = document.createElement('div');
                label.textContent = 'Sonido';
                var ls = label.style;
                ls.fontFamily = 'inherit';
                ls.fontSize = '12px';
                ls.fontWeight = '700';
                ls.color = '#374151';
                ls.textAlign = 'right';
                ls.lineHeight = '1';
                ls.background = 'rgba(255,255,255,0.92)';
                ls.border = '1px solid rgba(0,0,0,0.08)';
                ls.borderRadius = '999px';
                ls.padding = '3px 8px';
                ls.boxShadow = '0 1px 4px rgba(0,0,0,0.12)';

                var button = document.createElement('button');
                button.id = '__movola_sound_toggle_btn';
                button.type = 'button';
                button.setAttribute('aria-label', 'Alternar sonido de pausas');
                button.title = 'Alternar sonido de pausas';
                var bs = button.style;
                bs.border = 'none';
                bs.background = 'transparent';
                bs.padding = '0';
                bs.margin = '0';
                bs.cursor = 'pointer';

                var track = document.createElement('div');
                track.className = '__movola_sound_switch_track';
                var ts = track.style;
                ts.width = '64px';
                ts.height = '32px';
                ts.borderRadius = '999px';
                ts.position = 'relative';
                ts.boxShadow = '0 2px 8px rgba(0,0,0,0.25)';
                ts.transition = 'background 220ms ease';

                var thumb = document.createElement('div');
                thumb.className = '__movola_sound_switch_thumb';
                var th = thumb.style;
                th.width = '28px';
                th.height = '28px';
                th.borderRadius = '50%';
                th.background = '#ffffff';
                th.position = 'absolute';
                th.top = '2px';
                th.left = '2px';
                th.boxShadow = '0 1px 4px rgba(0,0,0,0.2)';
                th.transition = 'transform 220ms ease';

                track.appendChild(switchText('__movola_sound_switch_text_on', 'ON', 'left', '#0b7a36'));
                track.appendChild(switchText('__movola_sound_switch_text_off', 'OFF', 'right', '#6b7280'));
                track.appendChild(thumb);
                button.appendChild(track);
                wrapper.appendChild(label);
                wrapper.appendChild(button);
                document.body.appendChild(wrapper);

                button.addEventListener('click', function (event) {
                    event.preventDefault();
                    event.stopPropagation();
                    isEnabled = !isEnabled;
                    renderState(wrapper);
                    postToggleSound();
                });
            }
            renderState(wrapper);
            return true;
        } catch (error) {
            console.error('❌ Error creando toggle de sonido:', error);
            return false;
        }
    }

    ensureSoundButton();
})();
