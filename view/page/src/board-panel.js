// The board panel, loaded after the values and the plots (three.js is the
// largest part of the page, and costly with software WebGL): the 3D board
// turned by the latest attitude, the view's corrected one when the view
// sends it, else the monitor's roll, pitch and yaw (less the zero-yaw
// offset); its card says which. A browser without WebGL still has the board
// (it turns, for the tests) and says that it cannot draw it.
import {Pitch, Roll, Yaw} from './channels.js';
import {AttitudeSources, BoardAttitude} from './board-attitude.js';
import {CreateBoardView, RenderBoardView, ResizeBoardView, SetAttitude, SetBoardTheme} from './board.js';
import {Put, PutData} from './dom.js';
import {ShownCorrected, ShownLatest} from './model.js';

// The panel (see app.js): view is the page's model (its latest and corrected
// attitude or the replayed event's, and the state's zero-yaw offsets); the
// panel sets view.board, view.boardSource and view.webgl.
export function CreateBoardPanel({doc, view, requestPaint}) {
  const canvas = doc.getElementById('board');
  const note = doc.getElementById('board-note');
  const source = doc.getElementById('board-source');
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
  let corrected = null;

  function draw() {
    const shown = ShownLatest(view);
    const v = shown && Array.isArray(shown.v) ? shown.v : null;
    const own = [Roll, Pitch, Yaw].map((i) => (v ? parseFloat(v[i]) : NaN));
    const a = BoardAttitude(own, ShownCorrected(view),
      {monitor: view.state.yawOffset, corrected: view.state.correctedYawOffset ?? 0});
    if (a.valid) SetAttitude(board, a.roll, a.pitch, a.yaw);
    view.boardSource = a.source;
    Put(source, AttitudeSources[a.source]);
    PutData(source, 'source', a.source);
    if (board.ok) {
      const text = v && !a.valid ? 'The latest attitude is not a number; the board shows the last valid one.' : '';
      Put(note, text);
      note.hidden = text === '';
    }
    return RenderBoardView(board);
  }

  return {
    take() {
      if ((view.latest !== latest || view.corrected !== corrected) && !view.replay) dirty.board = true;
      latest = view.latest;
      corrected = view.corrected;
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
