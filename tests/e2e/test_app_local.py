"""The app-local origin as the real program serves it through its custom scheme.

Nothing outside the engine can read the scheme's responses, so these tests look
at their effects: a cloud page that loads the start page's files as images and
style sheets (which the engine accepts only with the right content type), and
top-level navigations to app-local paths that must show the start page.
"""

import pytest

from world.cloud import Health
from world.start_page import LIGHT, wait_offline

APP_LOCAL = "quorvel://localhost"

# Loads each resource on its own and reports whether the engine accepted it.
_LOAD_RESOURCES = """
  const probe = document.createElement('p');
  document.body.appendChild(probe);
  function load(kind, path) {
    return new Promise(function (resolve) {
      const element = document.createElement(kind === 'style' ? 'link' : 'img');
      element.onload = function () { finish(true); };
      element.onerror = function () { finish(false); };
      function finish(loaded) {
        const result = { path: path, loaded: loaded, colour: getComputedStyle(probe).color,
                         width: element.naturalWidth, height: element.naturalHeight };
        element.remove();
        resolve(result);
      }
      if (kind === 'style') {
        element.rel = 'stylesheet';
        element.href = '%(origin)s' + path;
        document.head.appendChild(element);
      } else {
        element.src = '%(origin)s' + path;
      }
    });
  }
  const cases = %(cases)s;
  cases.reduce(function (done, c) {
    return done.then(function (results) {
      return load(c[0], c[1]).then(function (r) { return results.concat([r]); });
    });
  }, Promise.resolve([])).then(function (results) { report('resources', { results: results }); });
"""

# The start page's paragraph colour in the light scheme: proof that start.css was applied.
START_CSS_COLOUR = "rgb(86, 100, 94)"
PLAIN_COLOUR = "rgb(255, 255, 255)"  # the stand-in page's own text colour

RESOURCES = [
    # kind, path, what shows that the engine took it: the probe paragraph's colour
    # while the style sheet is in the page (the engine ignores a style sheet of
    # another content type), or the image's natural size (None: not an image)
    ("style", "/start.css?v=2", START_CSS_COLOUR),
    ("style", "/start.css#x", START_CSS_COLOUR),
    ("style", "/start.css/", START_CSS_COLOUR),
    ("style", "/missing.css", PLAIN_COLOUR),  # the start document: not a style sheet
    ("image", "/mark.svg", (64, 64)),
    ("image", "/mark%2Esvg", (64, 64)),
    ("image", "/missing.png", None),  # the start document: not an image
]


def test_start_page_files_have_the_content_type_of_their_path(servers, cloud, launch):
    cases = [[kind, path] for kind, path, _ in RESOURCES]
    cloud.page_scenario = _LOAD_RESOURCES % {"origin": APP_LOCAL, "cases": cases}
    launch()

    results = {r["path"]: r for r in cloud.wait_report("resources")[0]["results"]}
    for kind, path, expected in RESOURCES:
        result = results[path]
        if kind == "style":
            assert result["colour"] == expected, result
        elif expected is None:
            assert not result["loaded"], result
        else:
            assert result["loaded"] and (result["width"], result["height"]) == expected, result


@pytest.mark.parametrize("path", ["/", "/index", "/missing.png"])
def test_app_local_paths_show_the_start_page(path, servers, cloud, launch, screen, world):
    # The cloud page sends the window to the app-local path; the start page shown
    # there probes again, and that probe fails, so it must show its offline state.
    cloud.health = [Health(), Health(drop=True)]
    cloud.page_scenario = f"location.href = '{APP_LOCAL}{path}';"
    app = launch()

    cloud.wait_report("loaded")
    servers.log.wait_for(2, world.cloud_host, "/healthz")
    wait_offline(screen, app, LIGHT)
    assert screen.grab(app.window).pixel(5, 5) == LIGHT.background
