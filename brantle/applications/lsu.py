"""
Placeholder for MaxSAT search by linear search from below (LSU); nothing is
implemented yet.
"""


def linear():
    """Does nothing and returns None."""
    return None
