"""The end-to-end test world: stand-in servers, the program under test, the screen."""
