// What the demo pages share: calls into the client's bridge that never throw, and a page's
// set-up run once the client has plugged the bridge in ("webloading") or, when it was there
// before the page's script ran, at once.
var demo = {
  call: function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    try {
      if (!window.Ombrix) return undefined;
      return window.Ombrix[name].apply(window.Ombrix, args);
    } catch (e) {
      return undefined;
    }
  },
  // The friends as [{id, name, online}], from the bridge's flat lists.
  friends: function () {
    var all = JSON.parse(demo.call('listFriends_', 0) || '[]');
    var on = JSON.parse(demo.call('listFriends_', 1) || '[]');
    var online = {};
    for (var i = 0; i < on.length; i += 2) online[on[i]] = true;
    var out = [];
    for (var j = 0; j < all.length; j += 2) out.push({ id: all[j], name: all[j + 1], online: !!online[all[j]] });
    return out;
  },
  avatar: function (id, grey) {
    // The client answers with the address the picture loads by.
    return demo.call('findAvatar_type_grayscale_', id, 2, grey ? 1 : 0) || '';
  },
  text: function (id, value) {
    var node = document.getElementById(id);
    if (node) node.textContent = value;
  },
  ready: function (setUp) {
    var done = false;
    function once() {
      if (done || !window.Ombrix) return;
      done = true;
      setUp();
    }
    window.webloading = once;
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', once);
    else once();
  }
};

// The client tells the games page when an Orbis sign-in a page started has ended; the pages
// share their site's storage, so every page can say so. The client signs such a sign-in out
// when it stops: what is kept holds for the game server's session it was made in.
function obLoginResult(sessionKey, userId) {
  try {
    localStorage.setItem('orbis', JSON.stringify({ user: userId, session: demo.call('sessionId') }));
  } catch (e) {}
}
// The Orbis user signed in during the game server's present session, or null.
demo.orbisUser = function () {
  try {
    var kept = JSON.parse(localStorage.getItem('orbis') || 'null');
    return kept && kept.session === demo.call('sessionId') ? kept.user : null;
  } catch (e) {
    return null;
  }
};
