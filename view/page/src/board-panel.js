// The board panel, loaded after the values and the plots (three.js is the
// largest part of the page, and costly with software WebGL): the 3D board
// turned by the latest roll, pitch and yaw (less the zero-yaw offset). A
// browser without WebGL still has the board (it turns, for the tests) and
// says that it cannot draw it.
import {Pitch, Roll, Yaw} from './channels.js';
import {ShownYaw} from './angles.js';
import {CreateBoardView, RenderBoardView, ResizeBoardView, SetAttitude, SetBoardTheme} from './board.js';
import {Put} from './dom.js';
import {ShownLatest} from './model.js';

// The panel (see app.js): view is the page's model (its latest or the
// replayed event's, and the state's yawOffset); the panel sets view.board
// and view.webgl.
export function CreateBoardPanel({doc, view, requestPaint}) {
  const canvas = doc.getElementById('board');
  const note = doc.getElementById('board-note');
  const board = CreateBoardView(canvas);
  view.board = board.board;
  view.webgl = board.ok ? (board.software ? 'software' : 'hardware') : 'none';
  if (!board.ok) {
    note.textContent = 'This browser cannot draw 3D (WebGL is off); the values and plots still work.';
    note.hidden = false;
  }
  const dirty = {board: true, size: true};
  const changed = () => {
    dirty.board = true;
    requestPaint();
  };
  let latest = null;

  function draw() {
    const shown = ShownLatest(view);
    const v = shown && Array.isArray(shown.v) ? shown.v : null;
    const roll = v ? parseFloat(v[Roll]) : NaN;
    const pitch = v ? parseFloat(v[Pitch]) : NaN;
    const yaw = v ? parseFloat(v[Yaw]) : NaN;
    const valid = Number.isFinite(roll) && Number.isFinite(pitch) && Number.isFinite(yaw);
    if (valid) SetAttitude(board, roll, pitch, ShownYaw(yaw, view.state.yawOffset));
    if (board.ok) {
      const text = v && !valid ? 'The latest attitude is not a number; the board shows the last valid one.' : '';
      Put(note, text);
      note.hidden = text === '';
    }
    return RenderBoardView(board);
  }

  return {
    take() {
      if (view.latest !== latest && !view.replay) dirty.board = true;
      latest = view.latest;
    },
    replay: changed,
    cursor: changed,
    paint() {
      if (dirty.size) {
        dirty.size = false;
        ResizeBoardView(board, canvas.clientWidth, canvas.clientHeight, window.devicePixelRatio || 1);
        dirty.board = true;
      }
      if (!dirty.board) return false;
      dirty.board = false;
      return draw();
    },
    scheme(name) {
      SetBoardTheme(board, name);
      changed();
    },
    yaw: changed,
    resize() {
      dirty.size = true;
      requestPaint();
    },
  };
}
