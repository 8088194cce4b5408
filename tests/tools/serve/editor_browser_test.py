"""The editor driven through its page in headless Chromium, on Motor-c and Axis_of_bearing:
pick a line, hide, undo, isolate, keys, save and serve the saved file again, regenerate
against a revised model. Usage: editor_browser_test.py FIG2D [SCREENSHOT_FOLDER]"""
import os
import re
import shutil
import sys
import time

from serve_support import Server, make_document, model, new_folder, run, skip

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:
    skip("python3-selenium is not installed")

FIG2D = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None


def browser():
    chromium = os.environ.get("ZEL_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = os.environ.get("ZEL_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not driver_path:
        skip("Chromium or its driver is missing (Debian packages chromium and chromium-driver)")
    options = Options()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,800",
                 "--force-device-scale-factor=1"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    try:
        return webdriver.Chrome(service=Service(driver_path), options=options)
    except WebDriverException as error:
        skip("Chromium does not start: %s" % error.msg)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def wait_for(driver, script, what, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what + "; status: " + status(driver))


def status(driver):
    return driver.execute_script("return document.getElementById('status').textContent")


def revision(driver):
    return int(driver.execute_script("return Number(document.body.dataset.revision || 0)"))


def after_edit(driver, before, what):
    wait_for(driver, "return Number(document.body.dataset.revision) > %d" % before, what)


def open_page(driver, server):
    driver.get(server.url)
    wait_for(driver, "return document.body.dataset.ready === 'true'", "the page to load")


def shot(driver, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        driver.save_screenshot(os.path.join(SHOTS, name + ".png"))


# A visible line of a part, with the point of the window it passes through and the part the
# topmost line there belongs to (what a click there picks).
FIND_LINE = """
const layer = document.getElementById('layer');
for (const part of page.parts.slice(arguments[0])) {
  const group = layer.querySelector('#' + CSS.escape(part.group));
  if (!group) continue;
  for (const path of group.querySelectorAll('path.visible')) {
    const length = path.getTotalLength();
    const p = path.getPointAtLength(length / 2);
    const m = path.getScreenCTM();
    const x = m.a * p.x + m.c * p.y + m.e, y = m.b * p.x + m.d * p.y + m.f;
    if (length * m.a < 20) continue;
    const top = document.elementsFromPoint(x, y).find(e => e.tagName === 'path' && layer.contains(e));
    if (!top || top !== path) continue;
    const box = group.getBoundingClientRect();
    return {x: x, y: y, part: part.eid, box: [box.left, box.top, box.right, box.bottom]};
  }
}
return null;
"""

# Dark pixels of a screenshot inside a box, counted by the browser's own PNG decoder.
DARK_PIXELS = """
const [data, box, done] = arguments;
const image = new Image();
image.onload = () => {
  const canvas = document.createElement('canvas');
  canvas.width = image.width; canvas.height = image.height;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const w = Math.max(1, Math.round(box[2] - box[0])), h = Math.max(1, Math.round(box[3] - box[1]));
  const pixels = context.getImageData(Math.round(box[0]), Math.round(box[1]), w, h).data;
  let dark = 0;
  for (let i = 0; i < pixels.length; i += 4)
    if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 600) ++dark;
  done(dark);
};
image.onerror = () => done(-1);
image.src = 'data:image/png;base64,' + data;
"""


def dark_pixels(driver, box):
    return driver.execute_async_script(DARK_PIXELS, driver.get_screenshot_as_base64(), box)


def click_at(driver, x, y, shift=False):
    canvas = driver.find_element("id", "canvas")
    rect = driver.execute_script("return document.getElementById('canvas').getBoundingClientRect().toJSON()")
    dx = x - (rect["left"] + rect["width"] / 2)
    dy = y - (rect["top"] + rect["height"] / 2)
    actions = ActionChains(driver)
    if shift:
        actions.key_down(Keys.SHIFT)
    actions.move_to_element_with_offset(canvas, int(round(dx)), int(round(dy))).click()
    if shift:
        actions.key_up(Keys.SHIFT)
    actions.perform()


def key(driver, *keys):
    # To the focused element, without the click send_keys_to_element would make first.
    ActionChains(driver).send_keys(*keys).perform()


def press(driver, modifier, letter):
    ActionChains(driver).key_down(modifier).send_keys(letter).key_up(modifier).perform()


def selected_rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#parts li.selected')).map(r => Number(r.dataset.eid))")


def visible_rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#parts li:not(.hidden)')).map(r => Number(r.dataset.eid))")


def figure_markup(driver):
    """The figure's drawing as the page shows it, without the page's own selection marks."""
    return driver.execute_script("""
        const copy = document.getElementById('layer').cloneNode(true);
        for (const g of copy.querySelectorAll('g')) g.classList.remove('selected', 'hover');
        return copy.innerHTML;""")


def edit_cycle(driver, server, label):
    open_page(driver, server)
    shot(driver, label + "-open")
    parts = driver.execute_script("return page.parts.map(p => p.eid)")
    check(len(parts) >= 2, label + ": the parts list is filled")
    check(driver.execute_script("return page.annotations.length === 0 && "
                                "getComputedStyle(document.getElementById('annotations-pane')).display === 'none'"),
          label + ": a figure without annotations shows no list of them")
    names = driver.execute_script("return page.parts.map(p => p.name)")
    check(not [n for n in names if re.match(r"[a-z]+-F[0-9]+E[0-9]+V", n)],
          label + ": no part is named by its shape's fingerprint: %s" % names)
    line = driver.execute_script(FIND_LINE, 1)
    check(line, label + ": a visible line to click")

    # Click a line: its part is selected in the list and in the figure.
    click_at(driver, line["x"], line["y"])
    wait_for(driver, "return document.querySelectorAll('#parts li.selected').length === 1", "a selected row")
    check(selected_rows(driver) == [line["part"]], label + ": the clicked line's part is selected in the list")
    check(driver.execute_script("return groupOf(%d).classList.contains('selected')" % line["part"]),
          label + ": and in the figure")
    shot(driver, label + "-selected")

    # Hide it: the part's box loses its lines; undo brings them back.
    key(driver, Keys.ESCAPE)
    click_at(driver, line["x"], line["y"])
    wait_for(driver, "return document.querySelectorAll('#parts li.selected').length === 1", "the reselection")
    before_pixels = dark_pixels(driver, line["box"])
    before = revision(driver)
    driver.find_element("id", "btn-hide").click()
    after_edit(driver, before, "the hide")
    check(line["part"] not in visible_rows(driver), label + ": the hidden part is marked hidden in the list")
    hidden_pixels = dark_pixels(driver, line["box"])
    check(hidden_pixels < before_pixels, label + ": the part's box changed when hidden (%d -> %d dark pixels)"
          % (before_pixels, hidden_pixels))
    shot(driver, label + "-hidden")
    before = revision(driver)
    press(driver, Keys.CONTROL, "z")
    after_edit(driver, before, "the undo")
    check(line["part"] in visible_rows(driver), label + ": undo shows the part again")
    undone_pixels = dark_pixels(driver, line["box"])
    # Antialiasing where lines of other parts cross may differ by a pixel or two.
    check(abs(undone_pixels - before_pixels) <= max(3, before_pixels // 200), label + ": undo draws the part as before (%d, %d before, box %s)"
          % (undone_pixels, before_pixels, line["box"]))

    # Redo with Ctrl+Y, then Ctrl+Shift+Z after another undo.
    before = revision(driver)
    press(driver, Keys.CONTROL, "y")
    after_edit(driver, before, "the redo")
    check(line["part"] not in visible_rows(driver), label + ": Ctrl+Y redoes the hide")
    before = revision(driver)
    driver.find_element("id", "btn-undo").click()
    after_edit(driver, before, "the undo button")
    before = revision(driver)
    ActionChains(driver).key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys("z").key_up(Keys.SHIFT) \
        .key_up(Keys.CONTROL).perform()
    after_edit(driver, before, "Ctrl+Shift+Z")
    check(line["part"] not in visible_rows(driver), label + ": Ctrl+Shift+Z redoes the hide")
    before = revision(driver)
    key(driver, "a")
    after_edit(driver, before, "show all (A)")
    check(sorted(visible_rows(driver)) == sorted(parts), label + ": A shows every part")

    # Isolate (I) the clicked part and another one picked with shift-click.
    key(driver, Keys.ESCAPE)
    click_at(driver, line["x"], line["y"])
    wait_for(driver, "return document.querySelectorAll('#parts li.selected').length === 1", "the selection")
    other = driver.execute_script(FIND_LINE, 0)
    if other and other["part"] != line["part"]:
        click_at(driver, other["x"], other["y"], shift=True)
        wait_for(driver, "return document.querySelectorAll('#parts li.selected').length === 2", "shift-click adds")
    chosen = sorted(selected_rows(driver))
    before = revision(driver)
    key(driver, "i")
    after_edit(driver, before, "isolate (I)")
    check(sorted(visible_rows(driver)) == chosen, label + ": I isolates the selection")
    shot(driver, label + "-isolated")

    # A row of the list selects its part; Delete removes it; F fits.
    row = driver.find_element("css selector", "#parts li[data-eid='%d']" % chosen[0])
    row.click()
    check(selected_rows(driver) == [chosen[0]], label + ": a row click selects its part")
    before = revision(driver)
    key(driver, Keys.DELETE)
    after_edit(driver, before, "delete")
    check(driver.execute_script("const g = groupOf(%d); return !g || g.querySelector('path') === null"
                                % chosen[0]), label + ": the deleted part draws nothing")
    driver.execute_script("page.view = {x: 0, y: 0, scale: 0.01}; applyView();")
    key(driver, "f")
    scale = driver.execute_script("return page.view.scale")
    check(scale > 0.01, label + ": F fits the figure again")
    check(driver.execute_script("return page.dirty"), label + ": the page knows of unsaved changes")

    # Hidden lines off and back, and the paper colour, from the toolbar.
    hidden_lines = "return document.querySelectorAll('#layer path.hidden').length"
    before = revision(driver)
    key(driver, "a")
    after_edit(driver, before, "show all again")
    check(driver.execute_script(hidden_lines) > 0, label + ": hidden lines are drawn (phantom)")
    before = revision(driver)
    Select(driver.find_element("id", "hidden-mode")).select_by_value("off")
    after_edit(driver, before, "hidden lines off")
    check(driver.execute_script(hidden_lines) == 0, label + ": hidden lines off draws none")
    check(status(driver) == "Hidden lines not drawn", label + ": the status says how hidden lines are drawn: " + status(driver))
    shot(driver, label + "-hidden-lines-off")
    before = revision(driver)
    Select(driver.find_element("id", "hidden-mode")).select_by_value("dashed")
    after_edit(driver, before, "hidden lines dashed")
    check(driver.execute_script(hidden_lines) > 0, label + ": dashed hidden lines are drawn")
    before = revision(driver)
    key(driver, "h")
    time.sleep(0.2)
    check(revision(driver) == before and "Select a part first" in status(driver),
          label + ": after a choice of hidden lines the keys act on the figure again: " + status(driver))
    before = revision(driver)
    driver.execute_script("const c = document.getElementById('bg-colour'); c.value = '#fff8e1';"
                          "c.dispatchEvent(new Event('change'));")
    after_edit(driver, before, "the paper colour")
    fill = driver.execute_script("return getComputedStyle(document.querySelector('#layer .page')).fill")
    check(fill == "rgb(255, 248, 225)", label + ": the paper takes the colour: " + fill)
    error_shown = "return document.getElementById('status').classList.contains('error')"
    check(status(driver) == "Paper colour #fff8e1" and not driver.execute_script(error_shown),
          label + ": the status names the paper colour: " + status(driver))
    # A dark paper under the figure's dark lines is set, with a warning.
    for colour, warned in (("#203040", True), ("#fff8e1", False)):
        before = revision(driver)
        driver.execute_script("const c = document.getElementById('bg-colour'); c.value = arguments[0];"
                              "c.dispatchEvent(new Event('change'));", colour)
        after_edit(driver, before, "the paper colour " + colour)
        check(bool(driver.execute_script(error_shown)) == warned and ("dark" in status(driver)) == warned,
              label + ": a dark paper is warned of, a light one not: " + status(driver))
        if warned:
            shot(driver, label + "-dark-paper")
    return chosen


def saved_and_served_again(driver, server, folder):
    """Save, then Save as; the server on the saved file shows the same figure."""
    markup = figure_markup(driver)
    parts = driver.execute_script("return page.parts")
    leaving = "const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented"
    check(driver.execute_script(leaving), "leaving the page with unsaved changes asks first")
    driver.find_element("id", "btn-save").click()
    wait_for(driver, "return !page.dirty", "the save")
    check(not driver.execute_script(leaving), "leaving a saved page does not ask")
    check(status(driver).startswith("Saved"), "the save is announced: " + status(driver))
    driver.find_element("id", "btn-saveas").click()
    field = driver.find_element("id", "saveas-name")
    field.clear()
    field.send_keys("copy.fig")
    driver.find_element("id", "saveas-ok").click()
    wait_for(driver, "return document.getElementById('doc-name').textContent === 'copy.fig'", "the save as")
    check(os.path.exists(os.path.join(folder, "copy.fig")), "Save as wrote into the document's folder")
    server.stop()
    driver.find_element("id", "btn-save").click()
    wait_for(driver, "return document.getElementById('status').classList.contains('error')", "the failed save")
    check("does not answer" in status(driver), "a page whose server stopped says so: " + status(driver))
    for name in (os.path.basename(server.document), "copy.fig"):
        with Server(FIG2D, os.path.join(folder, name)) as again:
            open_page(driver, again)
            again_markup = figure_markup(driver)
            if again_markup != markup:
                at = next(i for i in range(min(len(markup), len(again_markup))) if markup[i] != again_markup[i])
                raise AssertionError(name + " served again shows another figure, from: " + markup[at - 80:at + 80] +
                                     " / " + again_markup[at - 80:at + 80])
            check(driver.execute_script("return page.parts") == parts, name + " has the same parts list")


# A point of an annotation's drawing that a click there reaches first: the middle of one of its
# lines, or of a text; with the annotation element's id.
FIND_ANNOTATION = """
const layer = document.getElementById('layer');
for (const group of layer.querySelectorAll('g.annotation[data-eid]')) {
  for (const item of group.querySelectorAll('path, text')) {
    let x, y;
    if (item.tagName === 'path') {
      const length = item.getTotalLength();
      const p = item.getPointAtLength(length / 2);
      const m = item.getScreenCTM();
      if (length * m.a < 10) continue;
      x = m.a * p.x + m.c * p.y + m.e; y = m.b * p.x + m.d * p.y + m.f;
    } else {
      const box = item.getBoundingClientRect();
      if (box.width < 3) continue;
      x = (box.left + box.right) / 2; y = (box.top + box.bottom) / 2;
    }
    const top = document.elementsFromPoint(x, y).find(e => layer.contains(e) && e.tagName !== 'g');
    if (top && top.closest('g.annotation') === group)
      return {x: x, y: y, eid: Number(group.dataset.eid), count: layer.querySelectorAll('g.annotation').length};
  }
}
return null;
"""


def markup_items(document):
    """The markup items `fig2d document select` lists for the document."""
    return sorted(line for line in run(FIG2D, "document", "select", document).splitlines() if line.startswith("markup"))


def annotations_picked(driver, folder):
    """A click on an annotation's drawing selects that annotation with its markup items as the
    selectable items give them; the list of annotations reaches hidden ones and ones that draw
    nothing; markups are selected one by one; Hide and Show act on the annotation."""
    for label, extra in (("current", []), ("legacy", ["--legacy"])):
        document = os.path.join(folder, "sample-%s.fig" % label)
        run(FIG2D, "document", "write-sample", *extra, "-o", document)
        with Server(FIG2D, document) as server:
            open_page(driver, server)
            listed = driver.execute_script("return page.annotations")
            check(driver.execute_script("return getComputedStyle(document.getElementById('annotations-pane')).display")
                  != "none", label + ": the list of annotations is shown")
            check(driver.execute_script("return document.querySelectorAll('#annotation-list li').length") == len(listed)
                  and len(listed) >= 4, label + ": every annotation has its row: %s" % listed)
            drawn = driver.execute_script("return Array.from(document.querySelectorAll('#layer g.annotation'))"
                                          ".map(g => Number(g.dataset.eid))")
            check(set(drawn) <= {a["eid"] for a in listed}, label + ": each drawn annotation is listed")
            check(len(drawn) >= 3, label + ": the callouts and the inset are drawn: %s" % drawn)
            target = driver.execute_script(FIND_ANNOTATION)
            check(target, label + ": the sample's annotations are drawn in groups named by their element")
            click_at(driver, target["x"], target["y"])
            wait_for(driver, "return page.annotation !== null", label + ": the annotation pick")
            picked = driver.execute_script("return page.annotation")
            check(picked["element"] == target["eid"], label + ": the click picks the annotation under it: %s" % picked)
            check(not driver.find_element("id", "picked").get_attribute("hidden"), label + ": the pick is shown")
            check(driver.execute_script("return document.querySelector('g.annotation.selected').dataset.eid")
                  == str(target["eid"]), label + ": the picked annotation is marked in the figure")
            check(driver.execute_script("return document.querySelector('#annotation-list li.selected').dataset.eid")
                  == str(target["eid"]), label + ": and in the list")
            check(driver.execute_script("return page.selection.size") == 0, label + ": no part is selected with it")
            text = driver.find_element("id", "picked-text").text
            check(picked["name"] in text and "Hide" in driver.find_element("id", "picked-actions").text,
                  label + ": the page says what was picked and what can be done with it: " + text)
            shot(driver, "annotation-" + label)
            before = revision(driver)
            key(driver, "h")
            after_edit(driver, before, label + ": hiding the annotation")
            check(driver.execute_script("return document.querySelector('g.annotation[data-eid=\"%d\"]')"
                                        % target["eid"]) is None, label + ": the hidden annotation is not drawn")
            check(driver.execute_script("return document.querySelectorAll('g.annotation').length")
                  == target["count"] - 1, label + ": the other annotations stay")
            check(driver.execute_script("return document.querySelector('#annotation-list li[data-eid=\"%d\"]')"
                                        ".classList.contains('hidden')" % target["eid"]),
                  label + ": the list marks it hidden")
            check(driver.execute_script("return page.dirty"), label + ": the hide is unsaved")
            check(driver.find_element("id", "btn-showall").is_enabled(), label + ": Show all is offered for it")
            show = driver.find_element("id", "btn-show")
            check(show.is_enabled(), label + ": Show is offered for the hidden annotation")
            before = revision(driver)
            show.click()
            after_edit(driver, before, label + ": showing the annotation")
            check(driver.execute_script("return document.querySelectorAll('g.annotation').length")
                  == target["count"], label + ": the annotation is drawn again")
            key(driver, Keys.ESCAPE)
            wait_for(driver, "return page.annotation === null", label + ": Escape clears the pick")
            check(driver.find_element("id", "picked").get_attribute("hidden"), label + ": and its description")

            # Every annotation's markup items, picked from its row, are those the library's
            # selectable items give for the document.
            found = []
            for annotation in listed:
                driver.find_element("css selector", "#annotation-list li[data-eid='%d']" % annotation["eid"]).click()
                wait_for(driver, "return page.annotation && page.annotation.element === %d" % annotation["eid"],
                         label + ": the pick of a row")
                picked = driver.execute_script("return page.annotation")
                check(len(picked["markups"]) == annotation["markups"], label + ": the row counts the markups")
                found += [m["item"] for m in picked["markups"]]
                if picked["markups"]:
                    with_markups = picked
            check(sorted(found) == markup_items(document),
                  label + ": the markup items are the selectable items': %s" % found)
            if not found:
                continue
            # One by one: a click on a markup's mark selects it alone, shift-click on a row adds.
            driver.find_element("css selector", "#annotation-list li[data-eid='%d']" % with_markups["element"]).click()
            wait_for(driver, "return page.annotation && page.annotation.element === %d" % with_markups["element"],
                     label + ": the annotation with markups")
            check(driver.execute_script("return document.querySelectorAll('#marks circle').length")
                  == len(with_markups["markups"]), label + ": each markup is marked on the figure")
            first, second = with_markups["markups"][0], with_markups["markups"][1]
            mark = driver.execute_script("const b = document.querySelector('#marks circle[data-markup=\"%d\"]')"
                                         ".getBoundingClientRect(); return [(b.left + b.right) / 2, (b.top + b.bottom) / 2]"
                                         % first["id"])
            click_at(driver, mark[0], mark[1])
            wait_for(driver, "return page.markups.size === 1 && page.markups.has(%d)" % first["id"],
                     label + ": a click on a mark selects that markup")
            check(driver.execute_script("return page.annotation.element") == with_markups["element"],
                  label + ": the annotation stays picked")
            row = driver.find_element("css selector", "#markups li[data-markup='%d']" % second["id"])
            ActionChains(driver).key_down(Keys.SHIFT).click(row).key_up(Keys.SHIFT).perform()
            check(driver.execute_script("return Array.from(page.markups).sort()") == sorted([first["id"], second["id"]]),
                  label + ": shift-click adds a markup")
            check(driver.execute_script("return document.querySelectorAll('#marks circle.selected, #markups li.selected')"
                                        ".length") == 4, label + ": the selected markups are shown on the figure and listed")
            shot(driver, "markups-" + label)
            visible = driver.execute_script("return page.annotation.visible")
            button = driver.find_element("id", "btn-hide" if visible else "btn-show")
            check(button.is_enabled() and "whole" in driver.find_element("id", "picked-actions").text,
                  label + ": with markups selected the edits act on the whole annotation")
            before = revision(driver)
            button.click()
            after_edit(driver, before, label + ": the edit of the annotation of the markups")
            check(driver.execute_script("return page.annotations.find(a => a.eid === %d).visible"
                                        % with_markups["element"]) != visible,
                  label + ": the annotation of the selected markups is " + ("hidden" if visible else "shown"))
            check(driver.execute_script("return page.markups.size") == 2, label + ": the markups stay selected")
            wait_for(driver, "return document.querySelectorAll('#marks circle.selected').length === 2",
                     label + ": and marked on the new picture")


# The parts list's rows: [assembly path or None, part eid or None, left padding in pixels].
PART_ROWS = """
return Array.from(document.querySelectorAll('#parts li')).map(r =>
  [r.dataset.path === undefined ? null : r.dataset.path, r.dataset.eid === undefined ? null : Number(r.dataset.eid),
   parseFloat(getComputedStyle(r).paddingLeft)]);
"""


def bill_of_material(driver, folder, flat_document):
    """A STEP assembly's parts list nests by the id paths' steps; an assembly's row selects all
    its parts; a flat model's list stays one level."""
    with Server(FIG2D, flat_document) as server:
        open_page(driver, server)
        rows = driver.execute_script(PART_ROWS)
        check(all(path is None for path, _, _ in rows) and len({pad for _, _, pad in rows}) == 1,
              "a flat model's parts list is one level: %s" % rows[:3])
    grid = os.path.join(folder, "grid.step")
    run(FIG2D, "model", "grid", model("Motor-c.brep"), "2", "-o", grid)
    document = os.path.join(folder, "grid.fig")
    run(FIG2D, "populate", grid, "-o", document)
    with Server(FIG2D, document) as server:
        open_page(driver, server)
        parts = driver.execute_script("return page.parts.map(p => [p.eid, p.path])")
        rows = driver.execute_script(PART_ROWS)
        assemblies = [r for r in rows if r[0] is not None]
        check(sorted(r[1] for r in rows if r[1] is not None) == sorted(eid for eid, _ in parts),
              "every part has its row once")
        check(len(assemblies) == 5, "the grid and its four motors are assembly rows: %s" % [a[0] for a in assemblies])
        notes = driver.execute_script("return page.parts.map(p => { const r = document.querySelector("
                                      "'#parts li[data-eid=\"' + p.eid + '\"]'); return [p.path, r.title, "
                                      "r.querySelector('.name').textContent, r.querySelector('.path').textContent]; })")
        for path, title, name, note in notes:
            check(title == path and note != name and (note == "" or path.endswith("/" + note)),
                  "a part's row shows the last step of its path where that is not its name: %s" % [path, name, note])
        # Each row below its assembly's row, indented one step deeper than it.
        depth_of = {}
        for path, eid, pad in rows:
            if path is not None:
                depth_of[path] = pad
        for (path, eid, pad), (before_path, _, before_pad) in zip(rows[1:], rows[:-1]):
            own = path if path is not None else dict(parts)[eid]
            parent = own.rsplit("/", 1)[0]
            check(parent == "" or (parent in depth_of and pad > depth_of[parent]),
                  "%s is nested below %s" % (own, parent))
        shot(driver, "bill-of-material")
        motor = sorted(a[0] for a in assemblies if a[0].count("/") == 2)[0]
        under = sorted(eid for eid, path in parts if path.startswith(motor + "/"))
        check(len(under) == len(parts) // 4, "a motor holds a quarter of the parts")
        driver.find_element("css selector", "#parts li[data-path='%s']" % motor).click()
        check(sorted(selected_rows_eids(driver)) == under, "an assembly's row selects all its parts")
        check(driver.execute_script("return page.selection.size") == len(under), "and nothing else")
        before = revision(driver)
        key(driver, "h")
        after_edit(driver, before, "hiding an assembly")
        hidden = driver.execute_script("return page.parts.filter(p => !p.visible).map(p => p.eid)")
        check(sorted(hidden) == under, "hide acts on all the assembly's parts")
        root = [a[0] for a in assemblies if a[0].count("/") == 1][0]
        driver.find_element("css selector", "#parts li[data-path='%s']" % root).click()
        check(driver.execute_script("return page.selection.size") == len(parts), "the top assembly selects every part")


def selected_rows_eids(driver):
    return [eid for eid in selected_rows(driver) if eid is not None and eid == eid]  # not assembly rows


def regenerated(driver, folder):
    """A revision made with fig2d model edit; the report is shown, the lost edit listed."""
    source = model("Motor-c.brep")
    populated = make_document(FIG2D, folder, "populated.fig")
    document = os.path.join(folder, "regen.fig")
    run(FIG2D, "document", "edit-parts", populated, "--hide", "5", "--isolate", "2", "--show-all", "-o", document)
    revision_path = os.path.join(folder, "Motor-c-revised.brep")
    run(FIG2D, "model", "edit", source, "--remove", "5", "--move", "3", "5,0,0", "-o", revision_path)
    with Server(FIG2D, document, "--model", revision_path) as server:
        open_page(driver, server)
        check(driver.find_element("id", "btn-regen").is_enabled(), "regenerate is offered with a model")
        driver.find_element("id", "btn-regen").click()
        wait_for(driver, "return !document.getElementById('report').hidden && !document.body.dataset.busy",
                 "the regeneration report", timeout=120)
        shot(driver, "regenerated")
        rows = driver.execute_script(
            "return Array.from(document.querySelectorAll('#report-list li')).map(r => [r.className, r.textContent])")
        check(len(rows) >= 3, "the report lists every stored change: %s" % rows)
        unresolved = [r for r in rows if r[0] == "unresolved"]
        check(unresolved, "the hide of the removed part is unresolved: %s" % rows)
        driver.find_element("css selector", "#report-list li.unresolved").click()
        detail = driver.find_element("id", "report-detail").text
        check("unresolved" in detail and "stays in the document" in detail,
              "an unresolved change says why, and that it is kept: " + detail)
        check("unresolved" in status(driver), "the status sums the report up: " + status(driver))
        check(driver.execute_script("return page.parts.length") == 16, "the revised figure has a part less")


def main():
    model("Motor-c.brep")
    model("Axis_of_bearing.brep")
    driver = browser()
    try:
        with new_folder() as folder:
            document = make_document(FIG2D, folder)
            with Server(FIG2D, document) as server:
                server.document = document
                edit_cycle(driver, server, "motor")
                saved_and_served_again(driver, server, folder)
            axis = make_document(FIG2D, folder, "axis.fig", "Axis_of_bearing.brep")
            with Server(FIG2D, axis) as server:
                edit_cycle(driver, server, "axis")
            annotations_picked(driver, folder)
            bill_of_material(driver, folder, document)
            regenerated(driver, folder)
    finally:
        driver.quit()
    print("ok")


if __name__ == "__main__":
    main()
