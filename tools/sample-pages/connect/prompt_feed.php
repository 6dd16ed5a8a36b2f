<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Orbis</title>
<style>
body { font-family: sans-serif; margin: 0; background: #f2f4f7; color: #222; }
h1 { background: #3b5998; color: #fff; font-size: 18px; margin: 0; padding: 10px; }
a.button { display: inline-block; margin: 12px 10px; padding: 8px 14px; border-radius: 4px;
           background: #3b5998; color: #fff; text-decoration: none; font-weight: bold; }
a.cancel { background: #aaa; }
</style></head>
<body>
<h1>Orbis</h1>
<a class="button" href="obconnect:success">Allow</a>
<a class="button cancel" href="obconnect:cancel">Cancel</a>
</body></html>
