"""The parts of bench/startup: process trees, the private session, the paint probe, the report."""
