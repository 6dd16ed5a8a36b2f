// Views, controls and controllers.
