// The sensor board in 3D: a green PCB with the chip and a pin header, and arrows
// for the sensor's x, y, z axes. Everything on the board is built in the sensor's
// own frame; a fixed parent turns that frame so the sensor's +z is up on screen.
import {
  BoxGeometry, CanvasTexture, ConeGeometry, CylinderGeometry, DirectionalLight, GridHelper, Group,
  HemisphereLight, Mesh, MeshBasicMaterial, MeshLambertMaterial, Object3D, PerspectiveCamera, Scene,
  SRGBColorSpace, Sprite, SpriteMaterial, WebGLRenderer,
} from 'three';

// Board size in scene units (about the size of a small breakout board, in cm).
const boardX = 2.2;
const boardY = 1.6;
const boardZ = 0.08;
const degree = Math.PI / 180;

export const AxisColors = {x: '#d0473f', y: '#2f9e52', z: '#3569d4'};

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

// An arrow from the origin along +Y of its own group, then turned onto the wanted axis.
function arrow(length, color, label) {
  const group = new Group();
  const material = new MeshBasicMaterial({color});
  const shaft = new Mesh(new CylinderGeometry(0.025, 0.025, length - 0.2, 10), material);
  shaft.position.y = (length - 0.2) / 2;
  const head = new Mesh(new ConeGeometry(0.07, 0.2, 14), material);
  head.position.y = length - 0.1;
  const text = labelSprite(label, color);
  text.position.y = length + 0.2;
  group.add(shaft, head, text);
  return group;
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
  texture.anisotropy = 4;
  return texture;
}

function buildBoard() {
  const board = new Object3D();
  const green = new MeshLambertMaterial({color: '#1f7a45'});
  const top = new MeshLambertMaterial({map: silkscreen()});
  // Box faces: +x, -x, +y, -y, +z (top), -z.
  const pcb = new Mesh(new BoxGeometry(boardX, boardY, boardZ), [green, green, green, green, top, green]);
  board.add(pcb);

  const chip = new Mesh(new BoxGeometry(0.42, 0.42, 0.09), new MeshLambertMaterial({color: '#161616'}));
  chip.position.z = boardZ / 2 + 0.045;
  board.add(chip);
  const dot = new Mesh(new CylinderGeometry(0.03, 0.03, 0.01, 12), new MeshBasicMaterial({color: '#d8d8d8'}));
  dot.rotation.x = Math.PI / 2;
  dot.position.set(-0.14, 0.14, boardZ / 2 + 0.095);
  board.add(dot);

  // Pin header along the -y edge: a black strip with eight gold pins standing up.
  const headerY = -boardY / 2 + 0.17;
  const strip = new Mesh(new BoxGeometry(8 * 0.254, 0.24, 0.16), new MeshLambertMaterial({color: '#202020'}));
  strip.position.set(0, headerY, boardZ / 2 + 0.08);
  board.add(strip);
  const pinGeometry = new BoxGeometry(0.064, 0.064, 0.42);
  const gold = new MeshLambertMaterial({color: '#d9b64a'});
  for (let i = 0; i < 8; i++) {
    const pin = new Mesh(pinGeometry, gold);
    pin.position.set((i - 3.5) * 0.254, headerY, boardZ / 2 + 0.21);
    board.add(pin);
  }

  // The sensor's axes, from the board's centre.
  const x = arrow(1.7, AxisColors.x, 'x');
  x.rotation.z = -Math.PI / 2;  // +Y of the arrow onto +x
  const y = arrow(1.4, AxisColors.y, 'y');
  const z = arrow(1.2, AxisColors.z, 'z');
  z.rotation.x = Math.PI / 2;  // +Y of the arrow onto +z
  for (const a of [x, y, z]) a.position.z = boardZ / 2;
  board.add(x, y, z);
  return board;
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

  const grid = new GridHelper(6, 12, '#a9b0a6', '#cfd4cc');
  grid.position.y = -1.1;
  scene.add(grid);
  scene.add(new HemisphereLight('#ffffff', '#5a6470', 2.2));
  const sun = new DirectionalLight('#ffffff', 1.6);
  sun.position.set(2, 6, 4);
  scene.add(sun);

  const camera = new PerspectiveCamera(34, 4 / 3, 0.1, 50);
  camera.position.set(2.3, 3.3, 3.5);
  camera.lookAt(0, -0.1, 0);

  let renderer = null;
  try {
    renderer = new WebGLRenderer({canvas, antialias: true, powerPreference: 'low-power'});
    renderer.setClearColor('#f3f5f1');
  } catch {
    renderer = null;
  }
  return {scene, camera, renderer, frame, board, ok: renderer !== null};
}

// Turns the board: yaw about z, then pitch about the new y, then roll about the
// new x (R = Rz(yaw)·Ry(pitch)·Rx(roll)), all in degrees.
export function SetAttitude(v, roll, pitch, yaw) {
  v.board.rotation.set(roll * degree, pitch * degree, yaw * degree, 'ZYX');
}

// Sizes the drawing buffer: CSS pixels times a capped pixel ratio.
export function ResizeBoardView(v, width, height, pixelRatio) {
  if (!v.renderer || width < 1 || height < 1) return;
  v.renderer.setPixelRatio(pixelRatio);
  v.renderer.setSize(width, height, false);
  v.camera.aspect = width / height;
  v.camera.updateProjectionMatrix();
}

export function RenderBoardView(v) {
  if (v.renderer) v.renderer.render(v.scene, v.camera);
}
