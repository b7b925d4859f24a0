// The 3D view of a module product: the product's own elements from the
// partner's GLB files placed side by side, and one chip per element of the
// family that shows it alone. Loaded on first use; the 3D library is loaded
// with the first viewer and kept.
//
// WebKit keeps only a few WebGL contexts alive, so a viewer frees everything
// it loaded: a replaced or failed set, a load that ends after a newer one or
// after disposal, and at disposal the renderer and its context.
import { translate } from '../../i18n.js';

const MODELS_FOLDER = 'seed-data/Companies final product/hendrak/data/models/';

// The stored path of an element's GLB file, or null. The family keeps its
// letter case; the element is written in upper case.
export function glbPathFor(family, element) {
  const f = String(family ?? '').replace(/[^A-Za-z0-9]/g, '');
  const e = String(element ?? '').replace(/[^A-Za-z0-9-]/g, '');
  if (!f || !e || e === 'base') return null;
  return `${MODELS_FOLDER}${f}/glb/HENDRAK_${f}_${e.toUpperCase()}.glb`;
}

const ELEMENT_LABEL = 'Елемент ';

// Element code (lower case) → its dimension text, from the base model's
// specifications "Елемент <word> <code> <code>…" whose value starts with a digit.
export function elementDims(specs) {
  const dims = new Map();
  for (const spec of Array.isArray(specs) ? specs : []) {
    const label = typeof spec?.label === 'string' ? spec.label : '';
    const value = typeof spec?.value === 'string' ? spec.value : '';
    if (!label.startsWith(ELEMENT_LABEL) || !/^[0-9]/.test(value)) continue;
    const words = label.slice(ELEMENT_LABEL.length).split(/\s+/).filter(Boolean).slice(1);
    for (const word of words) dims.set(word.toLowerCase(), value);
  }
  return dims;
}

// The elements a model's name lists after its family, in the name's order
// (repeats kept), each as the element list writes it; unknown parts dropped.
export function ownElementKeys(name, family, elements) {
  const rest = String(name ?? '').slice(String(family ?? '').length).trim();
  const known = new Map();
  for (const element of Array.isArray(elements) ? elements : []) {
    const key = String(element).toLowerCase();
    if (!known.has(key)) known.set(key, element);
  }
  return rest.split(/\s*\/\s*|\s+/).filter(Boolean)
    .map((part) => known.get(part.toLowerCase())).filter((element) => element !== undefined);
}

// The drawing size for a container width: 480 wide when it has none, at
// least 280 high, else 0.62 of the width.
export function viewer_size(container_width) {
  const width = container_width > 0 ? Math.round(container_width) : 480;
  return { width, height: Math.max(280, Math.round(width * 0.62)) };
}

// ---- the 3D library, loaded once -----------------------------------------------------------

let library = null;

function load_library() {
  library ??= Promise.all([
    import('three'),
    import('three/examples/jsm/controls/OrbitControls.js'),
    import('three/examples/jsm/loaders/GLTFLoader.js'),
  ]).then(([THREE, controls, loader]) => ({ THREE, OrbitControls: controls.OrbitControls, GLTFLoader: loader.GLTFLoader }))
    .catch((failure) => {
      library = null;
      throw failure;
    });
  return library;
}

// Frees the geometries, materials and textures of a loaded set.
function release(object) {
  if (!object) return;
  object.removeFromParent();
  object.traverse((node) => {
    node.geometry?.dispose();
    const materials = Array.isArray(node.material) ? node.material : node.material ? [node.material] : [];
    for (const material of materials) {
      for (const value of Object.values(material)) {
        if (value?.isTexture) {
          const image = value.source?.data;
          value.dispose();
          if (typeof image?.close === 'function') image.close();
        }
      }
      material.dispose();
    }
  });
}

const FIT_SIZE = 2.2;

// Scales each model so that its largest side is 2.2 and puts it to the right
// of the previous one, centred in height and depth.
function place_side_by_side(THREE, models) {
  const set = new THREE.Group();
  let right_edge = 0;
  for (const model of models) {
    let box = new THREE.Box3().setFromObject(model);
    const size = box.getSize(new THREE.Vector3());
    const largest = Math.max(size.x, size.y, size.z);
    if (largest > 0) model.scale.multiplyScalar(FIT_SIZE / largest);
    model.updateMatrixWorld(true);
    box = new THREE.Box3().setFromObject(model);
    const centre = box.getCenter(new THREE.Vector3());
    model.position.x += right_edge - box.min.x;
    model.position.y -= centre.y;
    model.position.z -= centre.z;
    right_edge += box.max.x - box.min.x;
    set.add(model);
  }
  return set;
}

// Mounts a viewer into the container. Options: primaryUrls, primaryLabel,
// modules [{label, url}], onStatus(text). Answers a handle with dispose().
export async function mountConfigurator(container, options = {}) {
  const { THREE, OrbitControls, GLTFLoader } = await load_library();
  const on_status = typeof options.onStatus === 'function' ? options.onStatus : () => {};

  container.classList.add('cfg-viewer');
  const canvas = document.createElement('canvas');
  canvas.className = 'cfg-canvas';
  container.append(canvas);

  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true });
  } catch (failure) {
    canvas.remove();
    container.classList.remove('cfg-viewer');
    throw failure;
  }
  renderer.setClearColor(0x000000, 0);
  renderer.setPixelRatio(Math.min(globalThis.devicePixelRatio || 1, 2));

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 100);
  camera.position.set(2.2, 1.4, 3.2);
  const controls = new OrbitControls(camera, canvas);
  controls.enableDamping = true;

  scene.add(new THREE.AmbientLight(0xffffff, 1.1));
  const key = new THREE.DirectionalLight(0xffffff, 2.2);
  key.position.set(3, 6, 4);
  const fill = new THREE.DirectionalLight(0xffffff, 0.8);
  fill.position.set(-4, 3, -3);
  scene.add(key, fill);

  const resize = () => {
    const { width, height } = viewer_size(container.clientWidth);
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
  };
  resize();
  const watcher = typeof ResizeObserver === 'function' ? new ResizeObserver(resize) : null;
  watcher?.observe(container);

  let disposed = false;
  let frame = 0;
  const draw = () => {
    if (disposed) return;
    controls.update();
    renderer.render(scene, camera);
    frame = requestAnimationFrame(draw);
  };
  frame = requestAnimationFrame(draw);

  const loader = new GLTFLoader();
  let shown = null;
  let latest = 0;

  const fit_camera = (set) => {
    const box = new THREE.Box3().setFromObject(set);
    if (box.isEmpty()) return;
    const centre = box.getCenter(new THREE.Vector3());
    const radius = box.getBoundingSphere(new THREE.Sphere()).radius;
    const l = (radius / Math.sin(THREE.MathUtils.degToRad(camera.fov) / 2)) * 0.9;
    camera.position.set(centre.x + 0.55 * l, centre.y + 0.4 * l, centre.z + 0.8 * l);
    controls.target.copy(centre);
    controls.update();
  };

  // Shows the files of the list side by side; only the load asked for last is shown.
  const load = async (urls, label) => {
    const mine = ++latest;
    const current = () => mine === latest && !disposed;
    on_status(translate('loading 3D…'));
    release(shown);
    shown = null;
    const loaded = [];
    try {
      for (const url of urls) {
        const gltf = await loader.loadAsync(url);
        loaded.push(gltf.scene);
        if (!current()) break;
      }
    } catch (failure) {
      for (const model of loaded) release(model);
      console.warn('configurator: GLB load failed', failure);
      if (current()) on_status(translate('3D unavailable for this configuration'));
      return;
    }
    if (!current()) {
      for (const model of loaded) release(model);
      return;
    }
    const set = place_side_by_side(THREE, loaded);
    release(shown);
    scene.add(set);
    shown = set;
    fit_camera(set);
    on_status(label);
  };

  const chips = document.createElement('div');
  chips.className = 'cfg-modules';
  for (const module of Array.isArray(options.modules) ? options.modules : []) {
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'cfg-chip';
    chip.textContent = module.label;
    chip.setAttribute('data-active', 'false');
    chip.addEventListener('click', () => {
      for (const other of chips.children) other.setAttribute('data-active', String(other === chip));
      load([module.url], module.label);
    });
    chips.append(chip);
  }
  container.append(chips);

  const primary = Array.isArray(options.primaryUrls) ? options.primaryUrls : [];
  load(primary, options.primaryLabel || translate('main configuration'));

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      cancelAnimationFrame(frame);
      watcher?.disconnect();
      release(shown);
      shown = null;
      controls.dispose();
      renderer.dispose();
      renderer.forceContextLoss();
      canvas.remove();
      chips.remove();
      container.classList.remove('cfg-viewer');
    },
  };
}
