"""fig2d serve refuses what a hostile page or client sends, and stays consistent under load.
Usage: editor_http_test.py FIG2D"""
import concurrent.futures
import os
import shutil
import signal
import sys
import threading
import time

from serve_support import Server, make_document, model, new_folder, run

FIG2D = sys.argv[1]


def figure_of(state):
    """What the page shows: the whole picture and the parts' visibility."""
    check(state["picture"] == "whole", "a page without a revision gets the whole picture")
    return state["svg"], [(p["eid"], p["visible"]) for p in state["parts"]]


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def refusals(server, first_part):
    before = server.state()
    saved = open(server.document, "rb").read()
    hide = {"op": "hide", "ids": [first_part]}
    big = b'{"op": "hide", "ids": [' + b"1," * 600000 + b'1]}'
    cases = [
        ("no token", dict(method="POST", path="/api/edit", body=hide, token=False), 403),
        ("wrong token", dict(method="POST", path="/api/edit", body=hide, token=False,
                             headers={"X-Fig2d-Token": "0" * 64}), 403),
        ("no token, reading", dict(method="GET", path="/api/state?since=0", token=False), 403),
        ("wrong Host", dict(method="POST", path="/api/edit", body=hide, headers={"Host": "evil.example:80"}), 403),
        ("rebound Host", dict(method="GET", path="/api/state", headers={"Host": "attacker.test:%d" % server.port}), 403),
        ("wrong Origin", dict(method="POST", path="/api/edit", body=hide, headers={"Origin": "http://evil.example"}), 403),
        ("Origin of another port", dict(method="POST", path="/api/edit", body=hide,
                                        headers={"Origin": "http://127.0.0.1:1"}), 403),
        ("body over the bound", dict(method="POST", path="/api/edit", raw=big,
                                     headers={"Content-Type": "application/json"}), 413),
        ("a body of unstated length", dict(method="POST", path="/api/edit", raw=iter([b"[" * 65536] * 64),
                                           headers={"Transfer-Encoding": "chunked"}), 411),
        ("not JSON", dict(method="POST", path="/api/edit", raw=b"op=hide&ids=1",
                          headers={"Content-Type": "application/x-www-form-urlencoded"}), 415),
        ("broken JSON", dict(method="POST", path="/api/edit", raw=b'{"op": "hide", "ids": [1,'), 400),
        ("deep nesting", dict(method="POST", path="/api/edit", raw=b"[" * 5000 + b"]" * 5000), 400),
        ("unknown id", dict(method="POST", path="/api/edit", body={"op": "hide", "ids": [first_part, 987654]}), 404),
        ("id not a number", dict(method="POST", path="/api/edit", body={"op": "hide", "ids": ["1"]}), 400),
        ("negative id", dict(method="POST", path="/api/edit", body={"op": "hide", "ids": [-1]}), 400),
        ("huge id", dict(method="POST", path="/api/edit", body={"op": "hide", "ids": [2 ** 40]}), 400),
        ("no ids", dict(method="POST", path="/api/edit", body={"op": "hide"}), 400),
        ("unknown edit", dict(method="POST", path="/api/edit", body={"op": "format-disk"}), 400),
        ("bad colour", dict(method="POST", path="/api/edit", body={"op": "background", "colour": "red"}), 400),
        ("nothing to undo", dict(method="POST", path="/api/edit", body={"op": "undo"}), 409),
        ("pick of an unknown id", dict(method="POST", path="/api/pick", body={"id": 987654}), 404),
        ("Save as a parent path", dict(method="POST", path="/api/saveas", body={"name": "../escaped.fig"}), 400),
        ("Save as an absolute path", dict(method="POST", path="/api/saveas", body={"name": "/tmp/escaped.fig"}), 400),
        ("Save as a sub folder", dict(method="POST", path="/api/saveas", body={"name": "sub/escaped.fig"}), 400),
        ("Save as a hidden name", dict(method="POST", path="/api/saveas", body={"name": ".escaped.fig"}), 400),
        ("Save as over the document unasked", dict(method="POST", path="/api/saveas",
                                                   body={"name": os.path.basename(server.document)}), 409),
        ("Save as no name", dict(method="POST", path="/api/saveas", body={"name": 5}), 400),
        ("a page that is not there", dict(method="GET", path="/../../etc/passwd"), 404),
        ("regenerate without a model", dict(method="POST", path="/api/regenerate", body={}), 409),
    ]
    for name, request, expected in cases:
        status, answer = server.request(**request)
        check(status == expected, "%s: expected %d, got %d (%s)" % (name, expected, status, answer))
        check(answer is None or "error" in answer, "%s: the refusal says why: %s" % (name, answer))
        after = server.state()
        check(figure_of(after) == figure_of(before) and after["deltas"] == before["deltas"] and not after["dirty"],
              name + ": the document changed")
    check(open(server.document, "rb").read() == saved, "the stored document changed")
    folder = os.path.dirname(server.document)
    check(not os.path.exists(os.path.join(os.path.dirname(folder), "escaped.fig")) and
          not os.path.exists("/tmp/escaped.fig"), "Save as wrote outside the document's folder")
    check(sorted(os.listdir(folder)) == [os.path.basename(server.document)], "files appeared: %s" % os.listdir(folder))


def saved_point(server, parts):
    """Unsaved changes are told by where the undo history stands against the last save."""
    def dirty_after(op, **fields):
        status, answer = server.edit(op, **fields) if op != "save" else server.request("POST", "/api/save", body={})
        check(status == 200, "%s failed: %s" % (op, answer))
        return answer["dirty"]
    check(not server.state()["dirty"], "a document just read has nothing unsaved")
    steps = [("hide", dict(ids=[parts[0]]), True, "a hide is unsaved"),
             ("undo", {}, False, "undoing back to the read document leaves nothing unsaved"),
             ("redo", {}, True, "redoing away from it is unsaved again"),
             ("save", {}, False, "a save leaves nothing unsaved"),
             ("undo", {}, True, "undoing past the save is unsaved"),
             ("redo", {}, False, "redoing back to the save leaves nothing unsaved"),
             ("undo", {}, True, "undone again"),
             ("hide", dict(ids=[parts[1]]), True, "another edit in place of the saved one"),
             ("undo", {}, True, "the saved edit is no longer in the history: still unsaved"),
             ("save", {}, False, "saved again")]
    for op, fields, dirty, message in steps:
        check(dirty_after(op, **fields) == dirty, message)
    while server.edit("undo")[0] == 200:
        pass


def many_at_once(server, parts):
    """Edits from many clients at once: each answered, each recorded, all undone to the start."""
    start = server.state()
    jobs = [("hide" if i % 2 == 0 else "show", parts[i % len(parts)]) for i in range(48)]
    reads = 16
    with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
        edits = [pool.submit(server.edit, op, ids=[eid]) for op, eid in jobs]
        states = [pool.submit(server.request, "GET", "/api/state?since=0") for _ in range(reads)]
        answers = [f.result() for f in edits] + [f.result() for f in states]
    for status, answer in answers:
        check(status == 200, "a request at once was refused: %d %s" % (status, answer))
    end = server.state()
    undone = 0
    while True:
        status, answer = server.edit("undo")
        if status != 200:
            check(status == 409, "undo failed: %s" % answer)
            break
        undone += 1
    check(undone == len(jobs), "%d edits recorded for %d requests" % (undone, len(jobs)))
    back = server.state()
    check(figure_of(back) == figure_of(start), "undoing every edit did not give the figure back")
    # The answer of an edit to a page one revision behind holds the changed part alone (a hide of
    # a shown part: the redo of the first edit might be a show that changed nothing, as the edits
    # ran in any order).
    status, answer = server.edit("hide", ids=[parts[0]], since=back["revision"])
    check(status == 200 and answer["picture"] == "changed" and len(answer["changed"]) == 1,
          "an edit's answer holds only what changed: %s" % {k: answer.get(k) for k in ("picture", "changed")})
    group = answer["changed"][0]
    shown = sum(1 for p in answer["parts"] if p["visible"])
    check(answer["svg"].count('class="part"') == shown and len(answer["svg"]) < len(back["svg"]) / 2,
          "the changed picture keeps every shown part's group, the unchanged ones empty")
    status, again = server.request("GET", "/api/state?since=%d" % answer["revision"])
    check(status == 200 and again["picture"] == "current" and again["svg"] == "", "a current page gets no picture")
    whole = server.state()
    visible = next(p["visible"] for p in whole["parts"] if p["group"] == group)
    check(('id="%s"' % group in whole["svg"]) == visible, "the whole picture holds the changed part as it is now")
    return end


def settings(server):
    """The page's settings edits: paper colour and hidden lines, each answered with the whole picture."""
    status, answer = server.edit("background", colour="#eef4ff")
    check(status == 200 and answer["background"] == "#eef4ff" and answer["picture"] == "whole" and
          "#EEF4FF" in answer["svg"].upper(), "the paper colour is set and drawn")
    for mode in ("dashed", "off", "phantom"):
        status, answer = server.edit("hiddenLines", mode=mode)
        check(status == 200 and answer["hiddenLines"] == mode, "hidden lines " + mode)
        if mode == "off":
            check('class="hidden' not in answer["svg"], "hidden lines off draws none")
    status, answer = server.edit("hiddenLines", mode="sideways")
    check(status == 400, "an unknown hidden-line choice is refused")


def regeneration(fig2d, folder):
    """While a regeneration runs, its stage is told and edits wait their turn with a 409."""
    populated = make_document(fig2d, folder, "populated.fig")
    document = os.path.join(folder, "regen.fig")
    run(fig2d, "document", "edit-parts", populated, "--hide", "5", "-o", document)
    revised = os.path.join(folder, "revised.brep")
    run(fig2d, "model", "edit", model("Motor-c.brep"), "--remove", "5", "-o", revised)
    with Server(fig2d, document, "--model", revised) as server:
        result = {}
        worker = threading.Thread(target=lambda: result.update(
            answer=server.request("POST", "/api/regenerate", {"since": 0})))
        worker.start()
        stages, refused = set(), None
        while worker.is_alive():
            status, progress = server.request("GET", "/api/progress")
            check(status == 200, "progress is answered while the kernel's thread works")
            if progress["running"]:
                stages.add(progress["stage"])
                if refused is None:
                    refused = server.edit("showAll")[0]
            time.sleep(0.002)
        worker.join()
        status, answer = result["answer"]
        check(status == 200, "the regeneration succeeds: %s" % answer)
        told = {"trying the model", "reading the model", "removing hidden lines", "finding the edits again",
                "drawing the figure"}
        check(stages & told, "a stage of the regeneration was told: %s" % stages)
        check(refused == 409, "an edit during the regeneration is refused: %s" % refused)
        report = answer["report"]
        check(report["unresolved"] == 1 and len(report["deltas"]) == 2, "the report: %s" % report)
        lost = [d for d in report["deltas"] if d["resolution"] == "unresolved"][0]
        check(lost["reason"] and lost["named"] > 0 and lost["found"] == 0, "the lost hide says why: %s" % lost)
        check(len(answer["parts"]) == 16 and answer["dirty"], "the revised figure has a part less, not saved yet")
        # A model moved away since the start: refused with why, the figure as it was.
        os.rename(revised, revised + ".moved")
        status, refused_answer = server.request("POST", "/api/regenerate", {"since": 0})
        check(status == 422 and "not there any more" in refused_answer["error"], "a missing model: %s" % refused_answer)
        check(figure_of(server.state()) == figure_of(answer), "the figure stays as the regeneration left it")
        os.rename(revised + ".moved", revised)
        # Ctrl+C stops the server; nothing is written.
        before = open(document, "rb").read()
        server.process.send_signal(signal.SIGINT)
        output = server.process.communicate(timeout=20)[0]
        check(server.process.returncode == 0 and "not written" in output, "stopped: " + output)
        check(open(document, "rb").read() == before, "stopping saved nothing")


def broken_revision(fig2d, folder):
    """A revision that does not read fails the regeneration with the reason and leaves the
    figure as it was."""
    document = make_document(fig2d, folder, "before-broken.fig")
    revised = os.path.join(folder, "broken.brep")
    shutil.copyfile(model("Motor-c.brep"), revised)
    with Server(fig2d, document, "--model", revised) as server:
        before = server.state()
        for name, content in (("not a model", b"DBRep_DrawableShape\nthis is no shape\n"),
                              ("empty", b"")):
            with open(revised, "wb") as out:
                out.write(content)
            status, answer = server.request("POST", "/api/regenerate", {"since": 0})
            check(status == 422 and "does not read" in answer["error"] and "as it was" in answer["error"],
                  name + ": refused with the reason: %s %s" % (status, answer))
            after = server.state()
            check(after["parts"] == before["parts"] and after["svg"] == before["svg"], name + ": the figure is as it was")


def annotations(fig2d, folder):
    """The state lists the figure's annotations; a pick of one gives its markup items as
    `fig2d document select` lists them, placed on the page; hide, show and delete act on it."""
    document = os.path.join(folder, "sample.fig")
    run(fig2d, "document", "write-sample", "-o", document)
    selectable = sorted(l for l in run(fig2d, "document", "select", document).splitlines() if l.startswith("markup"))
    with Server(fig2d, document) as server:
        state = server.state()
        listed = state["annotations"]
        check(len(listed) >= 5 and all(a["path"] and a["kind"] for a in listed), "the annotations: %s" % listed)
        items, with_markups = [], None
        for annotation in listed:
            status, picked = server.request("POST", "/api/pick", {"id": annotation["eid"]})
            check(status == 200 and picked["annotation"] == annotation["eid"] and
                  picked["visible"] == annotation["visible"] and len(picked["markups"]) == annotation["markups"],
                  "the pick of %s: %s" % (annotation, picked))
            for markup in picked["markups"]:
                check(0 <= markup["x"] <= 297 and 0 <= markup["y"] <= 210, "a markup on the page: %s" % markup)
            items += [m["item"] for m in picked["markups"]]
            if picked["markups"]:
                with_markups = picked
        check(sorted(items) == selectable and with_markups, "the markup items are the selectable items: %s" % items)
        eid = with_markups["element"]
        shown = lambda answer: next(a["visible"] for a in answer["annotations"] if a["eid"] == eid)
        for op in ("show", "hide", "show"):
            status, answer = server.edit(op, ids=[eid])
            check(status == 200 and shown(answer) == (op == "show"), op + " of the annotation: %s" % status)
        status, answer = server.edit("delete", ids=[eid])
        check(status == 200 and eid not in [a["eid"] for a in answer["annotations"]], "the deleted annotation is gone")
        check(server.request("POST", "/api/pick", {"id": eid})[0] == 404, "a deleted annotation is not picked")
        status, answer = server.edit("undo")
        check(status == 200 and shown(answer), "undo brings the annotation back")
        check(server.request("POST", "/api/pick", {"id": eid})[1]["markups"] == with_markups["markups"],
              "with its markups")


def main():
    with new_folder() as folder:
        document = make_document(FIG2D, folder)
        with Server(FIG2D, document) as server:
            server.document = document
            state = server.state()
            parts = [p["eid"] for p in state["parts"]]
            check(len(parts) >= 5, "Motor-c has its parts")
            refusals(server, parts[0])
            saved_point(server, parts)
            many_at_once(server, parts[:5])
            settings(server)
            check(server.stop() == 0, "the server stops cleanly")
            check(len(os.listdir(folder)) == 1, "stopping wrote nothing beside the document")
        # --listen on another address warns.
        with Server(FIG2D, document, "--listen", "127.0.0.2") as server:
            check("127.0.0.2" in server.url, "the address printed is the one listened on")
            server.process.terminate()
            error = server.process.communicate(timeout=10)[1]
            check("warning" in error, "--listen warns: " + error)
        regeneration(FIG2D, folder)
        broken_revision(FIG2D, folder)
        annotations(FIG2D, folder)
    print("ok")


if __name__ == "__main__":
    main()
