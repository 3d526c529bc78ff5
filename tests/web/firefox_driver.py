# SPDX-License-Identifier: MIT
"""Debian's firefox-esr, headless, driven over its own WebDriver BiDi endpoint (Debian has no
geckodriver). Gives the two calls of selenium's driver that the page's tests use, so that the
same cases run in Firefox:

  execute_script(body, *args)        runs `body` as a function of `args`, returns its value
  execute_async_script(body, *args)  the same with a last argument `done(value)` to call

Arguments and values go as JSON. A trio loop on a thread of its own holds the connection.
"""
import base64
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading

import trio
from trio_websocket import open_websocket_url

# The body runs as a plain function, as selenium runs it, so that `arguments` is what the
# tests pass.
CALL = """(json, isAsync) => new Promise((resolve, reject) => {
  const args = JSON.parse(json);
  const done = (value) => resolve(JSON.stringify(value === undefined ? null : value));
  try {
    const value = (function () { %s }).apply(null, isAsync ? [...args, done] : args);
    if (!isAsync) done(value);
  } catch (error) {
    reject(error);
  }
})"""


class ScriptError(Exception):
    pass


class Firefox:
    def __init__(self, language="de-DE", width=1280, height=800):
        self.profile = tempfile.mkdtemp(prefix="ravelind-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            prefs.write(f'user_pref("intl.accept_languages", "{language}");\n'
                        'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                        'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n'
                        'user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);\n')
        binary = shutil.which("firefox-esr") or shutil.which("firefox") or "/usr/bin/firefox-esr"
        self.process = subprocess.Popen(
            [binary, "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port", "0", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        address = None
        for line in self.process.stderr:
            if "WebDriver BiDi listening on " in line:
                address = line.split("listening on ", 1)[1].strip()
                break
        if address is None:
            self.process.kill()
            raise RuntimeError("firefox did not open its WebDriver BiDi endpoint")
        # Firefox goes on writing to stderr; nobody reads it after this.
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        started = queue.Queue()
        self.thread = threading.Thread(target=trio.run, args=(self._serve, address, started),
                                       daemon=True)
        self.thread.start()
        self.token = started.get(timeout=30)
        if isinstance(self.token, BaseException):
            raise self.token
        self._call("session.new", {"capabilities": {}})
        self.context = self._call("browsingContext.getTree", {})["contexts"][0]["context"]
        self._call("browsingContext.setViewport",
                   {"context": self.context, "viewport": {"width": width, "height": height}})

    async def _serve(self, address, started):
        self.replies = {}
        try:
            async with open_websocket_url(address + "/session", max_message_size=1 << 28) as ws:
                self.ws = ws
                self.next_id = 0
                self.stop = trio.Event()
                async with trio.open_nursery() as nursery:
                    nursery.start_soon(self._receive)
                    started.put(trio.lowlevel.current_trio_token())
                    await self.stop.wait()
                    nursery.cancel_scope.cancel()
        except BaseException as error:  # noqa: BLE001 - handed to the waiting thread
            started.put(error)
        finally:
            # The connection is gone (Firefox closes it after session.end, or it quit): no
            # call still waiting may wait for its reply.
            for reply in self.replies.values():
                reply.put({"type": "error", "error": "closed", "message": "connection closed"})
            self.replies.clear()

    async def _receive(self):
        while True:
            message = json.loads(await self.ws.get_message())
            if "id" in message and message["id"] in self.replies:
                self.replies.pop(message["id"]).put(message)

    async def _send(self, method, params, reply):
        self.next_id += 1
        self.replies[self.next_id] = reply
        await self.ws.send_message(
            json.dumps({"id": self.next_id, "method": method, "params": params}))

    def _call(self, method, params):
        reply = queue.Queue()
        try:
            trio.from_thread.run(self._send, method, params, reply, trio_token=self.token)
        except trio.RunFinishedError:
            raise ScriptError(f"{method}: the connection to firefox is closed") from None
        message = reply.get(timeout=900)
        if message.get("type") == "error":
            raise ScriptError(f"{method}: {message.get('error')}: {message.get('message')}")
        return message["result"]

    def set_script_timeout(self, seconds):
        pass  # every call waits up to 15 minutes

    def get(self, url):
        self._call("browsingContext.navigate",
                   {"context": self.context, "url": url, "wait": "complete"})

    def _run(self, body, args, is_async):
        result = self._call("script.callFunction", {
            "functionDeclaration": CALL % body,
            "arguments": [{"type": "string", "value": json.dumps(list(args))},
                          {"type": "boolean", "value": is_async}],
            "target": {"context": self.context}, "awaitPromise": True,
            "resultOwnership": "none"})
        if result["type"] == "exception":
            raise ScriptError(result["exceptionDetails"]["text"])
        return json.loads(result["result"]["value"])

    def execute_script(self, body, *args):
        return self._run(body, args, False)

    def execute_async_script(self, body, *args):
        return self._run(body, args, True)

    def save_screenshot(self, path):
        shot = self._call("browsingContext.captureScreenshot", {"context": self.context})
        with open(path, "wb") as image:
            image.write(base64.b64decode(shot["data"]))

    def quit(self):
        try:
            self._call("session.end", {})
            trio.from_thread.run_sync(self.stop.set, trio_token=self.token)
        except (ScriptError, trio.RunFinishedError):
            pass  # Firefox may close the connection at session.end, which ends the loop
        finally:
            self.thread.join(10)
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)
