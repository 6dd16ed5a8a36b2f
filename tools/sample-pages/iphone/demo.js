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
