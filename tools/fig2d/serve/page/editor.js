// The page of fig2d serve: shows the figure the server owns, picks parts, sends edits and
// applies the changes the server answers with. Every request carries the token of the page's
// address; the server checks it.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const svgNS = 'http://www.w3.org/2000/svg';
const $ = (id) => document.getElementById(id);

const page = {
  revision: 0,
  parts: [],
  selection: new Set(),  // instance element ids
  annotations: [],       // the figure's annotations: {eid, kind, name, path, visible, markups}
  annotation: null,      // the picked annotation: {element, kind, name, visible, markups, actions}
  markups: new Set(),    // the ids of the picked annotation's markup items that are selected
  dirty: false,
  busy: false,           // a regeneration is running
  view: { x: 0, y: 0, scale: 1 },
  fitted: false,
  report: null,
};

function setStatus(text, isError) {
  const status = $('status');
  status.textContent = text.charAt(0).toUpperCase() + text.slice(1);
  status.classList.toggle('error', !!isError);
}

async function api(path, body) {
  const options = { headers: { 'X-Fig2d-Token': token } };
  if (body !== undefined) {
    options.method = 'POST';
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    // The browser's own words ("Failed to fetch") say nothing of what happened.
    throw new Error('The editor does not answer: fig2d serve has stopped or cannot be reached. ' +
                    'Nothing was changed; start it again and reload this page.');
  }
  let answer = null;
  try { answer = await response.json(); } catch (e) { answer = { error: response.statusText }; }
  if (!response.ok) {
    const error = new Error(answer && answer.error ? answer.error : ('the editor answered ' + response.status));
    error.status = response.status;
    throw error;
  }
  return answer;
}

// ---- the figure ----------------------------------------------------------------------------

// The group of a part in the picture, by the part's instance id.
function groupOf(eid) {
  const part = page.parts.find((p) => p.eid === eid);
  return part ? $('layer').querySelector('#' + CSS.escape(part.group)) : null;
}

function parsePicture(svg) {
  const picture = new DOMParser().parseFromString(svg, 'image/svg+xml');
  if (picture.querySelector('parsererror'))
    throw new Error('the editor sent a picture the browser cannot read');
  return picture;
}

// The whole picture, or the groups of the parts an edit changed, put in the layer.
function applyPicture(state) {
  const layer = $('layer');
  if (state.picture === 'whole') {
    const root = parsePicture(state.svg).documentElement;
    layer.replaceChildren(...Array.from(root.childNodes).map((node) => document.importNode(node, true)));
    return;
  }
  if (state.picture !== 'changed')
    return;
  const picture = parsePicture(state.svg);
  const figure = layer.querySelector('#figure');
  for (const id of state.changed) {
    const old = layer.querySelector('#' + CSS.escape(id));
    const fresh = picture.getElementById(id);
    if (!fresh) {
      if (old)
        old.remove();
      continue;
    }
    const imported = document.importNode(fresh, true);
    if (old) {
      old.replaceWith(imported);
      continue;
    }
    // A part shown again goes where the picture has it: before the next group the layer holds.
    let next = fresh.nextElementSibling, before = null;
    while (next && !before) {
      before = next.id ? layer.querySelector('#' + CSS.escape(next.id)) : null;
      next = next.nextElementSibling;
    }
    figure.insertBefore(imported, before);
  }
}

function applyState(state) {
  page.parts = state.parts || [];
  page.annotations = state.annotations || [];
  applyPicture(state);
  const layer = $('layer');
  page.revision = state.revision;
  page.dirty = !!state.dirty;
  page.undo = state.undo;
  page.redo = state.redo;
  const known = new Set(page.parts.map((p) => p.eid));
  for (const eid of Array.from(page.selection))
    if (!known.has(eid))
      page.selection.delete(eid);
  if (page.annotation) {
    const listed = page.annotations.find((a) => a.eid === page.annotation.element);
    if (!listed)
      clearSelection();
    else {
      page.annotation.visible = listed.visible;
      // A new picture may frame the figure otherwise: the marks are placed again.
      if (state.picture === 'whole')
        repick(listed.eid);
    }
  }
  $('bg-colour').value = state.background;
  $('hidden-mode').value = state.hiddenLines;
  $('doc-name').textContent = state.document;
  document.title = (state.dirty ? '● ' : '') + state.document + ' — fig2d editor';
  $('dirty').hidden = !state.dirty;
  $('btn-regen').disabled = !state.model;
  $('btn-regen').title = state.model ? 'Make the figure again from ' + state.model + ', keeping the edits'
                                     : 'Start fig2d serve with --model MODEL to regenerate';
  if (state.report)
    showReport(state.report);
  renderParts();
  renderAnnotations();
  renderSelection();
  updateButtons();
  document.body.dataset.revision = String(page.revision);
  if (!page.fitted && layer.childElementCount) {
    fit();
    page.fitted = true;
  }
}

// The parts as the bill of material nests them: by the steps of their id paths, an assembly
// (a step above a part) in the order its first part comes; a flat model stays one level.
function partTree() {
  const root = { steps: new Map(), order: [] };
  for (const part of page.parts) {
    const steps = part.path.split('/').filter((step) => step !== '');
    let node = root;
    let prefix = '';
    for (const step of steps.slice(0, -1)) {
      prefix += '/' + step;
      let child = node.steps.get(step);
      if (!child) {
        child = { name: step, path: prefix, steps: new Map(), order: [] };
        node.steps.set(step, child);
        node.order.push(child);
      }
      node = child;
    }
    node.order.push(part);
  }
  return root;
}

// The parts below an assembly row, at any depth.
function partsUnder(path) {
  return page.parts.filter((p) => p.path.startsWith(path + '/'));
}

function assemblyRow(node, depth) {
  const row = document.createElement('li');
  row.className = 'assembly';
  row.dataset.path = node.path;
  row.style.paddingLeft = (12 + 16 * depth) + 'px';
  const parts = partsUnder(node.path);
  const shown = parts.filter((p) => p.visible).length;
  row.classList.toggle('hidden', shown === 0);
  const eye = document.createElement('span');
  eye.className = 'eye';
  eye.textContent = shown === parts.length ? '▾' : shown ? '◐' : '○';
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = node.name;
  const count = document.createElement('span');
  count.className = 'path';
  count.textContent = parts.length + (parts.length === 1 ? ' part' : ' parts');
  row.title = node.path;
  row.append(eye, name, count);
  return row;
}

function renderParts() {
  const list = $('parts');
  const rows = [];
  const walk = (node, depth) => {
    for (const item of node.order) {
      if (item.eid === undefined) {
        rows.push(assemblyRow(item, depth));
        walk(item, depth + 1);
      } else {
        rows.push(partRow(item, depth));
      }
    }
  };
  walk(partTree(), 0);
  list.replaceChildren(...rows);
  const hidden = page.parts.filter((p) => !p.visible).length;
  $('part-count').textContent = '(' + page.parts.length + (hidden ? ', ' + hidden + ' hidden' : '') + ')';
}

// A row of a side list: whether its item is visible, its name, and a note at the right.
function itemRow(eid, visible, nameText, note) {
  const row = document.createElement('li');
  row.dataset.eid = eid;
  row.setAttribute('role', 'option');
  row.classList.toggle('hidden', !visible);
  const eye = document.createElement('span');
  eye.className = 'eye';
  eye.textContent = visible ? '●' : '○';
  eye.title = visible ? 'visible' : 'hidden';
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = nameText;
  const more = document.createElement('span');
  more.className = 'path';
  more.textContent = note;
  more.title = note;
  row.append(eye, name, more);
  return row;
}

// A part's row names it, and shows the last step of its id path where that is not its name (the
// whole path when the pointer rests on the row): the steps above it are the assembly rows.
function partRow(part, depth) {
  const step = part.path.substr(part.path.lastIndexOf('/') + 1);
  const row = itemRow(part.eid, part.visible, part.name, step === part.name ? '' : step);
  row.title = part.path;
  if (depth)
    row.style.paddingLeft = (12 + 16 * depth) + 'px';
  return row;
}

// What a person calls each kind of annotation element.
const kindWords = { callout: 'Callout', centerline: 'Centre line', inset: 'Inset', symbol: 'Symbol',
                    stamp_2d: 'Stamp', annotation: 'Annotation' };

function kindName(kind) {
  return kindWords[kind] || kind.replace(/_/g, ' ');
}

// The figure's annotations, each a row that picks it: hidden ones and ones that draw nothing can
// be reached there, not in the figure.
function renderAnnotations() {
  const list = $('annotation-list');
  $('annotations-pane').hidden = page.annotations.length === 0;
  const rows = page.annotations.map((a) => {
    const row = itemRow(a.eid, a.visible, a.name, kindName(a.kind).toLowerCase() +
                        (a.markups ? ', ' + a.markups + (a.markups === 1 ? ' markup' : ' markups') : ''));
    row.title = a.path + (drawnAnnotation(a.eid) ? '' : ' (not drawn in the figure)');
    return row;
  });
  list.replaceChildren(...rows);
  const hidden = page.annotations.filter((a) => !a.visible).length;
  $('annotation-count').textContent = '(' + page.annotations.length + (hidden ? ', ' + hidden + ' hidden' : '') + ')';
}

function drawnAnnotation(eid) {
  return !!$('layer').querySelector('g.annotation[data-eid="' + eid + '"]');
}

// The picked annotation's markups as marks on the figure, the selected ones filled.
function renderMarks() {
  const marks = $('marks');
  const picked = page.annotation;
  const circles = [];
  for (const markup of picked ? picked.markups : []) {
    const mark = document.createElementNS(svgNS, 'circle');
    mark.setAttribute('cx', markup.x);
    mark.setAttribute('cy', markup.y);
    mark.dataset.markup = markup.id;
    mark.classList.toggle('selected', page.markups.has(markup.id));
    const title = document.createElementNS(svgNS, 'title');
    title.textContent = markup.item + ' of ' + kindName(picked.kind).toLowerCase() + ' ' + picked.name;
    mark.append(title);
    circles.push(mark);
  }
  marks.replaceChildren(...circles);
  sizeMarks();
}

// Marks keep their size on the screen whatever the zoom.
function sizeMarks() {
  const scale = page.view.scale || 1;
  for (const mark of $('marks').children) {
    mark.setAttribute('r', 6 / scale);
    mark.setAttribute('stroke-width', 2 / scale);
  }
}

function renderSelection() {
  for (const part of page.parts) {
    const group = groupOf(part.eid);
    if (group)
      group.classList.toggle('selected', page.selection.has(part.eid));
  }
  for (const row of $('parts').children) {
    const chosen = row.dataset.path !== undefined
      ? partsUnder(row.dataset.path).every((p) => page.selection.has(p.eid))
      : page.selection.has(Number(row.dataset.eid));
    row.classList.toggle('selected', chosen);
    row.setAttribute('aria-selected', chosen ? 'true' : 'false');
  }
  const picked = page.annotation;
  for (const group of $('layer').querySelectorAll('g.annotation'))
    group.classList.toggle('selected', !!picked && Number(group.dataset.eid) === picked.element);
  for (const row of $('annotation-list').children) {
    const chosen = !!picked && Number(row.dataset.eid) === picked.element;
    row.classList.toggle('selected', chosen);
    row.setAttribute('aria-selected', chosen ? 'true' : 'false');
  }
  $('picked').hidden = !picked;
  if (picked) {
    const drawn = drawnAnnotation(picked.element);
    const count = picked.markups.length;
    $('picked-text').textContent = kindName(picked.kind) + ' ' + picked.name + (picked.visible ? '' : ' (hidden)') +
      (picked.visible && !drawn ? ', which draws nothing in the figure' : '') + ': ' +
      (count ? count + (count === 1 ? ' markup item' : ' markup items') +
               ', marked on the figure; click one to select it'
             : 'no markup items') + '.';
    const rows = picked.markups.map((m) => {
      const row = document.createElement('li');
      row.dataset.markup = m.id;
      row.setAttribute('role', 'option');
      const chosen = page.markups.has(m.id);
      row.classList.toggle('selected', chosen);
      row.setAttribute('aria-selected', chosen ? 'true' : 'false');
      row.textContent = m.item;
      return row;
    });
    $('markups').replaceChildren(...rows);
    $('picked-actions').textContent = actionsText(picked) + '.';
  }
  renderMarks();
  updateButtons();
}

// What the buttons can do with the picked annotation: the library's edits act on a whole
// annotation (a markup on its own can be moved, not hidden or deleted).
function actionsText(picked) {
  const words = { hide: 'Hide', show: 'Show', delete: 'Delete' };
  const buttons = picked.actions.map((a) => words[a] || a);
  const list = buttons.length > 1 ? buttons.slice(0, -1).join(', ') + ' and ' + buttons[buttons.length - 1]
                                  : buttons[0];
  const kind = kindName(picked.kind).toLowerCase();
  const markups = page.markups.size > 1 ? 'markups' : 'markup';
  return list + ' act on ' + (page.markups.size ? 'the whole ' + kind + ', not only the selected ' + markups
                                                : 'the ' + kind);
}

// Picks nothing: no part, no annotation.
function clearSelection() {
  page.selection.clear();
  page.annotation = null;
  page.markups.clear();
}

// Picks the annotation of that element (a click on its row).
async function pickAnnotation(eid) {
  const item = await api('/api/pick', { id: eid });
  if (item.annotation === undefined)
    throw new Error('element ' + eid + ' is not an annotation');
  return takeAnnotation(item);
}

// Makes the annotation the server picked the selection, alone.
function takeAnnotation(item) {
  const eid = item.annotation;
  clearSelection();
  page.annotation = item;
  renderSelection();
  const row = $('annotation-list').querySelector('li[data-eid="' + eid + '"]');
  if (row)
    row.scrollIntoView({ block: 'nearest' });
  setStatus('Selected ' + kindName(item.kind).toLowerCase() + ' ' + item.name +
            (item.markups.length ? ' (' + item.markups.map((m) => m.item).join(', ') + ')' : '') +
            ': ' + actionsText(item));
  return item;
}

// Makes the item the only one chosen, or, adding, adds it to (removes it from) the chosen.
function choose(chosen, item, adding) {
  if (adding && chosen.has(item))
    chosen.delete(item);
  else {
    if (!adding)
      chosen.clear();
    chosen.add(item);
  }
}

// The picked annotation as the server has it now, its markups still selected where they remain.
async function repick(eid) {
  try {
    const item = await api('/api/pick', { id: eid });
    if (!page.annotation || page.annotation.element !== eid || item.annotation !== eid)
      return;
    page.annotation = item;
    for (const id of Array.from(page.markups))
      if (!item.markups.some((m) => m.id === id))
        page.markups.delete(id);
    renderSelection();
  } catch (error) { /* the pick stays as it was */ }
}

// Selects a markup item of the picked annotation, or adds it to (removes it from) the selection.
function chooseMarkup(id, adding) {
  const picked = page.annotation;
  if (!picked || !picked.markups.some((m) => m.id === id))
    return;
  choose(page.markups, id, adding);
  renderSelection();
  const chosen = picked.markups.filter((m) => page.markups.has(m.id)).map((m) => m.item);
  setStatus(chosen.length ? 'Selected ' + chosen.join(', ') + ' of ' + kindName(picked.kind).toLowerCase() + ' ' +
                            picked.name + ': ' + actionsText(picked)
                          : 'Selected ' + kindName(picked.kind).toLowerCase() + ' ' + picked.name);
}

function selectedParts() {
  return page.parts.filter((p) => page.selection.has(p.eid));
}

function updateButtons() {
  const chosen = selectedParts();
  const locked = page.busy;
  const picked = page.annotation;
  $('btn-hide').disabled = locked || !(picked ? picked.visible : chosen.some((p) => p.visible));
  $('btn-show').disabled = locked || !(picked ? !picked.visible : chosen.some((p) => !p.visible));
  $('btn-isolate').disabled = locked || !!picked || chosen.length === 0;
  $('btn-delete').disabled = locked || !(picked || chosen.length > 0);
  const anyHidden = page.parts.some((p) => !p.visible) || page.annotations.some((a) => !a.visible);
  $('btn-showall').disabled = locked || !anyHidden;
  $('btn-undo').disabled = locked || !page.undo;
  $('btn-redo').disabled = locked || !page.redo;
  $('btn-undo').title = page.undo ? 'Undo ' + page.undo + ' (Ctrl+Z)' : 'Nothing to undo';
  $('btn-redo').title = page.redo ? 'Redo ' + page.redo + ' (Ctrl+Shift+Z)' : 'Nothing to redo';
  $('btn-save').disabled = locked;
  $('btn-saveas').disabled = locked;
  $('bg-colour').disabled = locked;
  if (locked)
    $('btn-regen').disabled = true;
}

// ---- zoom, pan, fit -----------------------------------------------------------------------

function applyView() {
  const v = page.view;
  $('view').setAttribute('transform', 'translate(' + v.x + ' ' + v.y + ') scale(' + v.scale + ')');
  sizeMarks();
}

// The box of what a group draws, or null when it draws nothing.
function drawnBox(group) {
  if (!group)
    return null;
  const box = group.getBBox();
  return box.width || box.height ? box : null;
}

// Fits what the figure draws (its parts and annotations; the page when it draws nothing) to the
// window.
function fit() {
  const layer = $('layer');
  let box = null;
  for (const group of [layer.querySelector('#figure'), layer.querySelector('#annotations')]) {
    const own = drawnBox(group);
    if (!own)
      continue;
    if (!box) {
      box = { x: own.x, y: own.y, right: own.x + own.width, bottom: own.y + own.height };
      continue;
    }
    box = { x: Math.min(box.x, own.x), y: Math.min(box.y, own.y),
            right: Math.max(box.right, own.x + own.width), bottom: Math.max(box.bottom, own.y + own.height) };
  }
  if (box) {
    box.width = box.right - box.x;
    box.height = box.bottom - box.y;
  } else {
    box = layer.getBBox();
  }
  const canvas = $('canvas').getBoundingClientRect();
  if (!box.width && !box.height)
    return;
  const margin = 24;
  const scale = Math.min((canvas.width - 2 * margin) / Math.max(box.width, 1e-6),
                         (canvas.height - 2 * margin) / Math.max(box.height, 1e-6));
  page.view.scale = scale;
  page.view.x = (canvas.width - box.width * scale) / 2 - box.x * scale;
  page.view.y = (canvas.height - box.height * scale) / 2 - box.y * scale;
  applyView();
}

function zoomAt(clientX, clientY, factor) {
  const canvas = $('canvas').getBoundingClientRect();
  const px = clientX - canvas.left, py = clientY - canvas.top;
  const v = page.view;
  const scale = Math.min(Math.max(v.scale * factor, 1e-4), 1e6);
  const applied = scale / v.scale;
  v.x = px - (px - v.x) * applied;
  v.y = py - (py - v.y) * applied;
  v.scale = scale;
  applyView();
}

// ---- picking ------------------------------------------------------------------------------

// What carries the element id to pick under the pointer, or nearest within a few pixels (lines
// are thin): a part's line, or the group of an annotation's drawing.
function lineNear(clientX, clientY) {
  const offsets = [[0, 0]];
  for (const r of [2, 4, 6])
    for (let k = 0; k < 8; ++k)
      offsets.push([Math.round(r * Math.cos(k * Math.PI / 4)), Math.round(r * Math.sin(k * Math.PI / 4))]);
  for (const [dx, dy] of offsets) {
    for (const element of document.elementsFromPoint(clientX + dx, clientY + dy)) {
      if (element.dataset && element.dataset.markup !== undefined && $('marks').contains(element))
        return element;
      if (!$('layer').contains(element))
        continue;
      if (element.tagName === 'path' && element.dataset.eid)
        return element;
      const annotation = element.closest('g.annotation[data-eid]');
      if (annotation)
        return annotation;
    }
  }
  return null;
}

async function pickAt(clientX, clientY, adding) {
  const line = lineNear(clientX, clientY);
  if (!line) {
    if (!adding) {
      clearSelection();
      renderSelection();
      setStatus('Nothing selected');
    }
    return;
  }
  if (line.dataset.markup !== undefined) {
    chooseMarkup(Number(line.dataset.markup), adding);
    return;
  }
  try {
    const item = await api('/api/pick', { id: Number(line.dataset.eid) });
    if (item.annotation !== undefined) {
      takeAnnotation(item);
      return;
    }
    page.annotation = null;
    page.markups.clear();
    const eid = item.instance;
    choose(page.selection, eid, adding);
    renderSelection();
    const part = page.parts.find((p) => p.eid === eid);
    const row = $('parts').querySelector('li[data-eid="' + eid + '"]');
    if (row)
      row.scrollIntoView({ block: 'nearest' });
    setStatus(part ? 'Selected ' + part.name + (page.selection.size > 1 ? ' (' + page.selection.size + ' parts)' : '')
                   : 'Selected');
  } catch (error) {
    setStatus(error.message, true);
  }
}

// ---- edits --------------------------------------------------------------------------------

const editWords = { hide: 'Hidden', show: 'Shown', isolate: 'Isolated', delete: 'Deleted',
                    showAll: 'Shown every hidden part and annotation', undo: 'Undone', redo: 'Redone',
                    background: 'Background set',
                    hiddenLines: 'Hidden lines drawn otherwise' };

const hiddenWords = { phantom: 'Hidden lines drawn as phantom lines', dashed: 'Hidden lines drawn dashed',
                      off: 'Hidden lines not drawn' };

// The relative luminance of a colour "#rrggbb", from 0 (black) to 1 (white).
function luminance(colour) {
  const channel = (i) => {
    const c = parseInt(colour.substr(1 + 2 * i, 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

async function edit(op, extra) {
  if (page.busy)
    return;
  const body = Object.assign({ op: op, since: page.revision }, extra || {});
  const needsParts = ['hide', 'show', 'isolate', 'delete'].includes(op);
  const picked = needsParts && op !== 'isolate' ? page.annotation : null;
  if (picked) {
    body.ids = [picked.element];
  } else if (needsParts) {
    body.ids = Array.from(page.selection);
    if (!body.ids.length) {
      setStatus('Select a part first: click a line or a row of the parts list', true);
      return;
    }
  }
  const what = op === 'undo' ? page.undo : op === 'redo' ? page.redo : null;
  try {
    const state = await api('/api/edit', body);
    if (op === 'delete')
      clearSelection();
    applyState(state);
    let text = editWords[op] || op;
    if (what)
      text += ': ' + what;
    else if (picked)
      text += ' ' + kindName(picked.kind).toLowerCase() + ' ' + picked.name;
    else if (needsParts)
      text += ' ' + body.ids.length + (body.ids.length === 1 ? ' part' : ' parts');
    else if (op === 'hiddenLines')
      text = hiddenWords[state.hiddenLines] || text;
    else if (op === 'background') {
      text = 'Paper colour ' + state.background;
      if (luminance(state.background) < 0.25) {
        setStatus(text + ': the figure\'s lines are dark, and hard to see on a dark paper', true);
        return;
      }
    }
    setStatus(text);
  } catch (error) {
    setStatus(error.message, true);
  }
}

async function save() {
  if (page.busy)
    return;
  try {
    const state = await api('/api/save', {});
    applyState(state);
    setStatus('Saved ' + state.saved);
  } catch (error) {
    setStatus('Not saved: ' + error.message, true);
  }
}

async function saveAs(name, overwrite) {
  try {
    const state = await api('/api/saveas', { name: name, overwrite: !!overwrite });
    applyState(state);
    setStatus('Saved as ' + state.saved);
  } catch (error) {
    if (error.status === 409 && !overwrite && /exists: confirm/.test(error.message)) {
      if (confirm(name + ' exists in the document\'s folder. Replace it?'))
        return saveAs(name, true);
      setStatus('Not saved', false);
      return;
    }
    setStatus('Not saved: ' + error.message, true);
  }
}

// "HideElementsDelta" as "Hide elements".
function changeName(type) {
  const words = type.replace(/Delta(2D)?$/, '').replace(/([a-z])([A-Z])/g, '$1 $2').toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// How a stored change came through; an unresolved one is kept, which its detail says in full.
function resolutionWord(delta) {
  return delta.resolution === 'unresolved' ? 'unresolved' : delta.text;
}

function showReport(report) {
  page.report = report;
  $('report').hidden = false;
  const total = report.deltas.length;
  $('report-summary').textContent = total + (total === 1 ? ' stored change: ' : ' stored changes: ') +
    report.resolved + ' found again, ' + report.unresolved + ' unresolved';
  const rows = report.deltas.map((d) => {
    const row = document.createElement('li');
    row.className = d.resolution;
    row.dataset.number = d.number;
    const res = document.createElement('span');
    res.className = 'res';
    res.textContent = resolutionWord(d);
    row.append(document.createTextNode(d.number + '. ' + changeName(d.type) + ': '), res);
    if (d.named)
      row.append(document.createTextNode(' (' + d.found + ' of ' + d.named + ' found)'));
    row.title = d.reason || d.text;
    return row;
  });
  $('report-list').replaceChildren(...rows);
  $('report-detail').textContent = report.unresolved ? 'Click an unresolved change to see why.' : '';
}

function chooseReportRow(row) {
  const delta = page.report && page.report.deltas.find((d) => String(d.number) === row.dataset.number);
  if (!delta)
    return;
  for (const other of $('report-list').children)
    other.classList.toggle('chosen', other === row);
  let detail = delta.number + '. ' + changeName(delta.type) + ' — ' + resolutionWord(delta) +
    (delta.reason ? ': ' + delta.reason : '');
  if (delta.passes.length)
    detail += '. Identities: ' + delta.passes.join(', ');
  if (delta.resolution === 'unresolved')
    detail += '. The change stays in the document and acts again once a regeneration finds what it names.';
  $('report-detail').textContent = detail;
}

async function regenerate() {
  if (page.busy)
    return;
  page.busy = true;
  document.body.dataset.busy = 'true';
  updateButtons();
  $('progress').hidden = false;
  $('progress-text').textContent = 'Regenerating…';
  const poll = setInterval(async () => {
    try {
      const p = await api('/api/progress');
      if (p.running)
        $('progress-text').textContent = 'Regenerating: ' + p.stage + ' (' + p.seconds.toFixed(1) + ' s)';
    } catch (e) { /* the next poll tries again */ }
  }, 250);
  try {
    const state = await api('/api/regenerate', { since: page.revision });
    applyState(state);
    const r = state.report;
    setStatus('Regenerated: ' + r.resolved + ' changes found again, ' + r.unresolved + ' unresolved', r.unresolved > 0);
  } catch (error) {
    setStatus(error.message, true);
  } finally {
    clearInterval(poll);
    $('progress').hidden = true;
    page.busy = false;
    delete document.body.dataset.busy;
    updateButtons();
    $('btn-regen').disabled = false;
  }
}

// ---- wiring -------------------------------------------------------------------------------

function wire() {
  $('btn-hide').onclick = () => edit('hide');
  $('btn-show').onclick = () => edit('show');
  $('btn-showall').onclick = () => edit('showAll');
  $('btn-isolate').onclick = () => edit('isolate');
  $('btn-delete').onclick = () => edit('delete');
  $('btn-undo').onclick = () => edit('undo');
  $('btn-redo').onclick = () => edit('redo');
  $('btn-fit').onclick = fit;
  $('btn-save').onclick = save;
  $('btn-regen').onclick = regenerate;
  // A choice made, the keys are the figure's again (a focused list would take H, I, A, F).
  $('bg-colour').onchange = (e) => { e.target.blur(); edit('background', { colour: e.target.value }); };
  $('hidden-mode').onchange = (e) => { e.target.blur(); edit('hiddenLines', { mode: e.target.value }); };
  $('btn-saveas').onclick = () => {
    $('saveas-name').value = $('doc-name').textContent.replace(/(\.[^.]*)?$/, '-copy$1');
    $('saveas-dialog').showModal();
  };
  $('saveas-dialog').addEventListener('close', () => {
    if ($('saveas-dialog').returnValue === 'save')
      saveAs($('saveas-name').value.trim());
  });

  $('annotation-list').addEventListener('click', async (e) => {
    const row = e.target.closest('li');
    if (!row)
      return;
    try {
      await pickAnnotation(Number(row.dataset.eid));
    } catch (error) {
      setStatus(error.message, true);
    }
  });
  $('markups').addEventListener('click', (e) => {
    const row = e.target.closest('li');
    if (row)
      chooseMarkup(Number(row.dataset.markup), e.shiftKey || e.ctrlKey || e.metaKey);
  });
  $('parts').addEventListener('click', (e) => {
    const row = e.target.closest('li');
    if (!row)
      return;
    page.annotation = null;
    page.markups.clear();
    if (row.dataset.path !== undefined) {
      // An assembly's row selects all its parts (added to the selection with Shift or Ctrl).
      const parts = partsUnder(row.dataset.path);
      if (!(e.shiftKey || e.ctrlKey || e.metaKey))
        page.selection.clear();
      for (const part of parts)
        page.selection.add(part.eid);
      renderSelection();
      setStatus('Selected ' + row.dataset.path.split('/').pop() + ': ' + parts.length +
                (parts.length === 1 ? ' part' : ' parts'));
      return;
    }
    const eid = Number(row.dataset.eid);
    if (e.shiftKey || e.ctrlKey || e.metaKey) {
      if (page.selection.has(eid)) page.selection.delete(eid); else page.selection.add(eid);
    } else {
      page.selection.clear();
      page.selection.add(eid);
    }
    renderSelection();
    const part = page.parts.find((p) => p.eid === eid);
    if (part)
      setStatus('Selected ' + part.name + (part.visible ? '' : ' (hidden)'));
  });
  $('parts').addEventListener('mouseover', (e) => {
    const row = e.target.closest('li');
    for (const group of $('layer').querySelectorAll('g.hover'))
      group.classList.remove('hover');
    const eids = !row ? [] : row.dataset.path !== undefined ? partsUnder(row.dataset.path).map((p) => p.eid)
                                                            : [Number(row.dataset.eid)];
    for (const eid of eids) {
      const group = groupOf(eid);
      if (group)
        group.classList.add('hover');
    }
  });
  $('parts').addEventListener('mouseleave', () => {
    for (const group of $('layer').querySelectorAll('g.hover'))
      group.classList.remove('hover');
  });
  $('report-list').addEventListener('click', (e) => {
    const row = e.target.closest('li');
    if (row)
      chooseReportRow(row);
  });

  const canvas = $('canvas');
  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0)
      return;
    drag = { x: e.clientX, y: e.clientY, vx: page.view.x, vy: page.view.y, moved: false };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag)
      return;
    const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4)
      return;
    drag.moved = true;
    canvas.classList.add('panning');
    page.view.x = drag.vx + dx;
    page.view.y = drag.vy + dy;
    applyView();
  });
  canvas.addEventListener('pointerup', (e) => {
    if (!drag)
      return;
    const clicked = !drag.moved;
    drag = null;
    canvas.classList.remove('panning');
    if (clicked)
      pickAt(e.clientX, e.clientY, e.shiftKey);
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    zoomAt(e.clientX, e.clientY, Math.exp(-e.deltaY * 0.0015));
  }, { passive: false });

  document.addEventListener('keydown', (e) => {
    const target = e.target;
    if (target.closest && target.closest('input, select, textarea, dialog'))
      return;
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.toLowerCase();
    let handled = true;
    if (ctrl && key === 'z' && e.shiftKey) edit('redo');
    else if (ctrl && key === 'z') edit('undo');
    else if (ctrl && key === 'y') edit('redo');
    else if (ctrl && key === 's') save();
    else if (ctrl || e.altKey) handled = false;
    else if (e.key === 'Delete' || e.key === 'Backspace') edit('delete');
    else if (key === 'h') edit('hide');
    else if (key === 'i') edit('isolate');
    else if (key === 'a') edit('showAll');
    else if (key === 'f') fit();
    else if (e.key === 'Escape') { clearSelection(); renderSelection(); setStatus('Nothing selected'); }
    else handled = false;
    if (handled)
      e.preventDefault();
  });
  window.addEventListener('beforeunload', (e) => {
    if (page.dirty) {
      e.preventDefault();
      e.returnValue = '';
    }
  });
  window.addEventListener('resize', () => { if (page.fitted) fit(); });
}

async function start() {
  wire();
  if (!token) {
    setStatus('Open the address fig2d serve printed: it carries the token this page needs', true);
    return;
  }
  try {
    applyState(await api('/api/state?since=0'));
    setStatus('Ready: ' + page.parts.length + ' parts. Click a line to pick its part.');
    document.body.dataset.ready = 'true';
  } catch (error) {
    setStatus(error.message, true);
  }
}

start();
