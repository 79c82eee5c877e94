"""The program's context menu, read and used over AT-SPI as a screen reader would."""

from __future__ import annotations

import time

from .prompt import Atspi, _application, _walk

_ITEM_ROLES = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


def _showing_menus(pid: int) -> list:
    app = _application(pid)
    if app is None:
        return []
    return [node for node in _walk(app)
            if node.get_role() == Atspi.Role.MENU and node.get_state_set().contains(Atspi.StateType.SHOWING)]


def menu_items(pid: int) -> list[str]:
    """The names of the items of the context menu showing now (separators left out); empty if none shows."""
    items = []
    for menu in _showing_menus(pid):
        for index in range(menu.get_child_count()):
            child = menu.get_child_at_index(index)
            if child is not None and child.get_role() in _ITEM_ROLES and child.get_name():
                items.append(child.get_name())
    return items


def wait_menu(pid: int, timeout: float = 10.0) -> list[str]:
    deadline = time.monotonic() + timeout
    while True:
        items = menu_items(pid)
        if items:
            return items
        if time.monotonic() >= deadline:
            raise AssertionError(f"no context menu within {timeout} s")
        time.sleep(0.1)


def choose(pid: int, name: str) -> None:
    """Activates the showing menu's item of that name."""
    for menu in _showing_menus(pid):
        for index in range(menu.get_child_count()):
            child = menu.get_child_at_index(index)
            if child is not None and child.get_name() == name:
                child.do_action(0)
                return
    raise AssertionError(f"no item {name!r} in the context menu; it has {menu_items(pid)}")
