// The break page of the simulated platform: a short guided exercise with a countdown, the
// platform's own "Posponer" and "Terminé" buttons, a line telling whether the session tokens
// arrived (never their values) and a visit counter kept in local storage.
(function () {
  'use strict';

  var EXERCISES = [
    { move: 'shoulders', title: 'Rotación de hombros',
      text: 'Relaja los brazos y dibuja círculos amplios con los hombros, hacia atrás.' },
    { move: 'reach', title: 'Estiramiento hacia arriba',
      text: 'Sube los brazos, ponte de puntillas y estírate como si quisieras tocar el techo.' },
    { move: 'neck', title: 'Movilidad de cuello',
      text: 'Inclina la cabeza despacio hacia cada hombro. Respira hondo en cada lado.' }
  ];
  var SECONDS_PER_EXERCISE = 20;
  var TOTAL_SECONDS = SECONDS_PER_EXERCISE * EXERCISES.length;
  var RING_LENGTH = 2 * Math.PI * 52;
  var VISITS_KEY = 'kinetto.breakVisits';

  var startedAt = 0;
  var ticker = 0;
  var shownExercise = -1;

  function byId(id) { return document.getElementById(id); }

  function setState(state) { document.body.setAttribute('data-state', state); }

  // Tokens travel in the query or, to keep them out of server logs, in the fragment.
  function readSession() {
    var query = new URLSearchParams(window.location.search);
    var fragment = new URLSearchParams(window.location.hash.replace(/^#/, ''));
    var sources = [['query', query], ['fragment', fragment]];
    for (var i = 0; i < sources.length; i++) {
      var params = sources[i][1];
      if (params.has('accessToken') || params.has('tokenId')) {
        return {
          transport: sources[i][0],
          accessToken: params.get('accessToken') || '',
          idToken: params.get('tokenId') || '',
          platform: query.get('platform') || ''
        };
      }
    }
    return { transport: 'none', accessToken: '', idToken: '', platform: query.get('platform') || '' };
  }

  function describeArrival(session) {
    if (session.transport === 'none') return 'No llegaron tokens de sesión a esta página';
    var where = session.transport === 'query' ? 'en la consulta' : 'en el fragmento';
    if (session.accessToken && session.idToken) return 'Tokens de sesión recibidos ' + where;
    if (session.accessToken) return 'Solo llegó el token de acceso (' + where + ')';
    if (session.idToken) return 'Solo llegó el token de identidad (' + where + ')';
    return 'Los tokens llegaron vacíos (' + where + ')';
  }

  function showSession(session) {
    var line = byId('session-status');
    line.setAttribute('data-transport', session.transport);
    line.setAttribute('data-access-token', session.accessToken ? 'present' : 'absent');
    line.setAttribute('data-id-token', session.idToken ? 'present' : 'absent');
    line.setAttribute('data-platform', session.platform);
    var text = describeArrival(session);
    line.textContent = text + '.';
    if (!session.accessToken) {
      line.setAttribute('data-session', 'unknown');
      return;
    }
    // The platform checks the access token; the page only shows the verdict.
    fetch('/break/api/session', { headers: { Authorization: 'Bearer ' + session.accessToken }, cache: 'no-store' })
      .then(function (response) { return response.json(); })
      .then(function (answer) {
        line.setAttribute('data-session', answer.valid ? 'valid' : 'invalid');
        line.textContent = text + (answer.valid ? ' · sesión válida.' : ' · sesión no válida.');
      })
      .catch(function () {
        line.setAttribute('data-session', 'unknown');
        line.textContent = text + ' · no se pudo verificar la sesión.';
      });
  }

  function countVisit() {
    var counter = byId('visit-counter');
    try {
      var visits = (parseInt(window.localStorage.getItem(VISITS_KEY) || '0', 10) || 0) + 1;
      window.localStorage.setItem(VISITS_KEY, String(visits));
      counter.setAttribute('data-count', String(visits));
      counter.textContent = visits === 1 ? 'Primera visita a tus pausas en este equipo'
                                         : 'Visita número ' + visits + ' a tus pausas en este equipo';
    } catch (error) {
      counter.setAttribute('data-count', '0');
      counter.textContent = 'Este navegador no guarda el conteo de visitas';
    }
  }

  function format(seconds) {
    var minutes = Math.floor(seconds / 60);
    var rest = seconds % 60;
    return (minutes < 10 ? '0' : '') + minutes + ':' + (rest < 10 ? '0' : '') + rest;
  }

  function showExercise(index) {
    if (index === shownExercise) return;
    shownExercise = index;
    var exercise = EXERCISES[index];
    byId('stage').setAttribute('data-move', exercise.move);
    byId('step-label').textContent = 'Ejercicio ' + (index + 1) + ' de ' + EXERCISES.length;
    byId('exercise-title').textContent = exercise.title;
    byId('exercise-text').textContent = exercise.text;
  }

  function render(remaining) {
    byId('countdown').textContent = format(remaining);
    byId('ring-value').style.strokeDashoffset = String(RING_LENGTH * (1 - remaining / TOTAL_SECONDS));
  }

  function stopTicker() {
    if (ticker) {
      window.clearInterval(ticker);
      ticker = 0;
    }
  }

  function tick() {
    var elapsed = Math.floor((Date.now() - startedAt) / 1000);
    var remaining = Math.max(0, TOTAL_SECONDS - elapsed);
    render(remaining);
    if (remaining === 0) {
      stopTicker();
      setState('finished');
      byId('step-label').textContent = 'Listo';
      byId('exercise-title').textContent = '¡Pausa completada!';
      byId('exercise-text').textContent = 'Buen trabajo. Marca «Terminé» para volver a lo tuyo.';
      return;
    }
    showExercise(Math.min(EXERCISES.length - 1, Math.floor(elapsed / SECONDS_PER_EXERCISE)));
  }

  function finish(state, message) {
    stopTicker();
    setState(state);
    byId('postpone-button').disabled = true;
    byId('done-button').disabled = true;
    var outcome = byId('outcome');
    outcome.textContent = message;
    outcome.hidden = false;
  }

  // Opened with "remote=1", the page asks the platform for presses that a test queued and clicks
  // that element itself, as a person would: its own buttons or those the desktop program added.
  function listenForRemotePresses() {
    var busy = false;
    window.setInterval(function () {
      if (busy) return;
      busy = true;
      fetch('/break/api/remote', { cache: 'no-store' })
        .then(function (response) { return response.json(); })
        .then(function (answer) {
          var element = answer.press ? document.getElementById(answer.press) : null;
          if (element) element.click();
        })
        .catch(function () {})
        .then(function () { busy = false; });
    }, 500);
  }

  function start() {
    var motion = new URLSearchParams(window.location.search).get('motion');
    document.body.setAttribute('data-motion', motion === 'reduced' ? 'reduced' : 'full');
    byId('ring-value').style.strokeDasharray = String(RING_LENGTH);
    showSession(readSession());
    countVisit();

    byId('postpone-button').addEventListener('click', function () {
      finish('postponed', 'Pausa pospuesta. Te la recordaremos en 5 minutos.');
    });
    byId('done-button').addEventListener('click', function () {
      finish('done', '¡Bien hecho! Pausa completada.');
    });

    startedAt = Date.now();
    setState('running');
    showExercise(0);
    render(TOTAL_SECONDS);
    ticker = window.setInterval(tick, 1000);
    if (new URLSearchParams(window.location.search).get('remote') === '1') listenForRemotePresses();
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
}());
