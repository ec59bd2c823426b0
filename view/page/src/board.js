// The sensor board in 3D: a green PCB with the chip and a pin header, and arrows
// for the sensor's x, y, z axes. Everything on the board is built in the sensor's
// own frame; a fixed parent turns that frame so the sensor's +z is up on screen.
import {
  BoxGeometry, CanvasTexture, Color, ConeGeometry, CylinderGeometry, DirectionalLight, Float32BufferAttribute,
  GridHelper, Group, HemisphereLight, Mesh, MeshBasicMaterial, MeshLambertMaterial, Object3D, PerspectiveCamera,
  PlaneGeometry, Quaternion, Scene, SRGBColorSpace, Sprite, SpriteMaterial, WebGLRenderer,
} from 'three';
import {mergeGeometries} from 'three/addons/utils/BufferGeometryUtils.js';
import {AxisColors} from './colors.js';

// Board size in scene units (about the size of a small breakout board, in cm).
const boardX = 2.2;
const boardY = 1.6;
const boardZ = 0.08;
const degree = Math.PI / 180;
// The canvas stays modest: at most this many device pixels, and on a software
// renderer (no GPU) one device pixel per CSS pixel and no multisampling.
const maxPixels = 420000;
const maxPixelRatio = 2;

// A turn smaller than this moves nothing on screen by a visible fraction of a pixel.
const minTurn = 0.1 * degree;


function labelSprite(text, color) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d');
  g.font = 'bold 44px system-ui, sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillStyle = color;
  g.fillText(text, 32, 34);
  const texture = new CanvasTexture(canvas);
  texture.colorSpace = SRGBColorSpace;
  const sprite = new Sprite(new SpriteMaterial({map: texture, depthTest: false, transparent: true}));
  sprite.scale.set(0.36, 0.36, 1);
  sprite.renderOrder = 2;
  return sprite;
}

// A geometry painted in one colour (a vertex colour, so that many parts can be
// merged into one mesh: software WebGL pays for every draw call).
function painted(geometry, color) {
  const c = new Color(color);
  const n = geometry.attributes.position.count;
  const colors = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) colors.set([c.r, c.g, c.b], 3 * i);
  geometry.setAttribute('color', new Float32BufferAttribute(colors, 3));
  return geometry;
}

// An arrow of the given length from the origin along +y, as geometry.
function arrowParts(length, color) {
  const shaft = new CylinderGeometry(0.025, 0.025, length - 0.2, 10).translate(0, (length - 0.2) / 2, 0);
  const head = new ConeGeometry(0.07, 0.2, 14).translate(0, length - 0.1, 0);
  return [painted(shaft, color), painted(head, color)];
}

// The silkscreen on the board's top face: name and pin labels.
function silkscreen() {
  const canvas = document.createElement('canvas');
  canvas.width = 512;
  canvas.height = 372;
  const g = canvas.getContext('2d');
  g.fillStyle = '#1f7a45';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#e9f2ea';
  g.lineWidth = 4;
  g.strokeRect(10, 10, canvas.width - 20, canvas.height - 20);
  g.fillStyle = '#e9f2ea';
  g.textAlign = 'center';
  g.font = 'bold 30px system-ui, sans-serif';
  g.fillText('MPU-6050', canvas.width / 2, 60);
  g.font = '20px system-ui, sans-serif';
  const pins = ['VCC', 'GND', 'SCL', 'SDA', 'XDA', 'XCL', 'AD0', 'INT'];
  pins.forEach((name, i) => g.fillText(name, 64 + i * 55, canvas.height - 86));
  // Mounting holes.
  g.fillStyle = '#c9b46b';
  for (const [x, y] of [[40, 110], [canvas.width - 40, 110]]) {
    g.beginPath();
    g.arc(x, y, 20, 0, 2 * Math.PI);
    g.fill();
  }
  g.fillStyle = '#14301f';
  for (const [x, y] of [[40, 110], [canvas.width - 40, 110]]) {
    g.beginPath();
    g.arc(x, y, 11, 0, 2 * Math.PI);
    g.fill();
  }
  const texture = new CanvasTexture(canvas);
  texture.colorSpace = SRGBColorSpace;
  return texture;
}

function buildBoard() {
  const board = new Object3D();
  const top = boardZ / 2;

  // Lit parts: the PCB, the chip, the header's strip and pins.
  const lit = [
    painted(new BoxGeometry(boardX, boardY, boardZ), '#1f7a45'),
    painted(new BoxGeometry(0.42, 0.42, 0.09).translate(0, 0, top + 0.045), '#161616'),
  ];
  // Pin header along the -y edge: a black strip with eight gold pins standing up.
  const headerY = -boardY / 2 + 0.17;
  lit.push(painted(new BoxGeometry(8 * 0.254, 0.24, 0.16).translate(0, headerY, top + 0.08), '#202020'));
  for (let i = 0; i < 8; i++) {
    lit.push(painted(new BoxGeometry(0.064, 0.064, 0.42).translate((i - 3.5) * 0.254, headerY, top + 0.21), '#d9b64a'));
  }
  board.add(new Mesh(mergeGeometries(lit), new MeshLambertMaterial({vertexColors: true})));

  // The silkscreen, just above the top face.
  const screen = new Mesh(new PlaneGeometry(boardX, boardY).translate(0, 0, top + 0.002), new MeshLambertMaterial({map: silkscreen()}));
  board.add(screen);

  // Unlit parts: the chip's pin-1 dot and the sensor's axes from the board's centre.
  const axes = [
    painted(new CylinderGeometry(0.03, 0.03, 0.01, 12).rotateX(Math.PI / 2).translate(-0.14, 0.14, top + 0.095), '#d8d8d8'),
  ];
  const lengths = {x: 1.7, y: 1.4, z: 1.2};
  for (const g of arrowParts(lengths.x, AxisColors.x)) axes.push(g.rotateZ(-Math.PI / 2).translate(0, 0, top));
  for (const g of arrowParts(lengths.y, AxisColors.y)) axes.push(g.translate(0, 0, top));
  for (const g of arrowParts(lengths.z, AxisColors.z)) axes.push(g.rotateX(Math.PI / 2).translate(0, 0, top));
  board.add(new Mesh(mergeGeometries(axes), new MeshBasicMaterial({vertexColors: true})));

  const labels = {x: [lengths.x + 0.2, 0, top], y: [0, lengths.y + 0.2, top], z: [0, 0, top + lengths.z + 0.2]};
  for (const [name, at] of Object.entries(labels)) {
    const label = labelSprite(name, AxisColors[name]);
    label.position.set(...at);
    board.add(label);
  }
  return board;
}

// Whether WebGL runs on a GPU: the browser reports no major performance caveat
// and the renderer is not a known software one (SwiftShader, llvmpipe).
function hasFastWebGL() {
  const gl = document.createElement('canvas').getContext('webgl2', {failIfMajorPerformanceCaveat: true});
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  const lose = gl.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  return !/swiftshader|llvmpipe|softpipe|software/i.test(name);
}

// Builds the scene on `canvas`. If WebGL is not available the board still exists
// (and turns), only nothing is drawn; `ok` tells which.
export function CreateBoardView(canvas) {
  const scene = new Scene();
  // Sensor x to the right, y away from the viewer, z up: a -90° turn about x.
  const frame = new Group();
  frame.rotation.x = -Math.PI / 2;
  const board = buildBoard();
  frame.add(board);
  scene.add(frame);

  const grid = new GridHelper(6, 12, '#ffffff', '#ffffff');
  grid.position.y = -1.1;
  scene.add(grid);
  scene.add(new HemisphereLight('#ffffff', '#5a6470', 2.2));
  const sun = new DirectionalLight('#ffffff', 1.6);
  sun.position.set(2, 6, 4);
  scene.add(sun);

  const camera = new PerspectiveCamera(34, 4 / 3, 0.1, 50);
  camera.position.set(2.8, 4.0, 4.4);
  camera.lookAt(0, 0.15, 0);

  const software = !hasFastWebGL();
  let renderer = null;
  try {
    renderer = new WebGLRenderer({canvas, antialias: !software, powerPreference: 'low-power'});
  } catch {
    renderer = null;
  }
  const v = {scene, camera, renderer, grid, frame, board, ok: renderer !== null, software, drawn: null};
  SetBoardTheme(v, 'light');
  return v;
}

// Background and floor grid per colour scheme (the board keeps its colours).
const boardThemes = {
  light: {background: '#f3f5f1', grid: ['#a9b0a6', '#cfd4cc']},
  dark: {background: '#232922', grid: ['#5d665a', '#3c4439']},
};

// Colours the scene for theme 'light' or 'dark'; it is drawn again next time.
export function SetBoardTheme(v, theme) {
  const t = boardThemes[theme] || boardThemes.light;
  if (v.renderer) v.renderer.setClearColor(t.background);
  // GridHelper's vertex colours: four vertices a line pair, the middle pair its centre lines.
  const colors = v.grid.geometry.attributes.color;
  const center = new Color(t.grid[0]);
  const rest = new Color(t.grid[1]);
  const middle = (colors.count / 4 - 1) / 2;
  for (let i = 0; i < colors.count; i++) {
    const c = Math.floor(i / 4) === middle ? center : rest;
    colors.setXYZ(i, c.r, c.g, c.b);
  }
  colors.needsUpdate = true;
  v.drawn = null;
}

// Turns the board: yaw about z, then pitch about the new y, then roll about the
// new x (R = Rz(yaw)·Ry(pitch)·Rx(roll)), all in degrees.
export function SetAttitude(v, roll, pitch, yaw) {
  v.board.rotation.set(roll * degree, pitch * degree, yaw * degree, 'ZYX');
}

// Sizes the drawing buffer for a canvas of width x height CSS pixels.
export function ResizeBoardView(v, width, height, devicePixelRatio) {
  if (!v.renderer || width < 1 || height < 1) return;
  let ratio = Math.min(devicePixelRatio, v.software ? 1 : maxPixelRatio);
  if (width * height * ratio * ratio > maxPixels) ratio = Math.sqrt(maxPixels / (width * height));
  v.renderer.setPixelRatio(ratio);
  v.renderer.setSize(width, height, false);
  v.camera.aspect = width / height;
  v.camera.updateProjectionMatrix();
  v.drawn = null;
}

// Draws the board unless it has turned by less than minTurn since last drawn.
// Returns whether it drew.
export function RenderBoardView(v) {
  if (!v.renderer) return false;
  const q = v.board.quaternion;
  if (v.drawn && q.angleTo(v.drawn) < minTurn) return false;
  v.renderer.render(v.scene, v.camera);
  v.drawn = (v.drawn || new Quaternion()).copy(q);
  return true;
}
