# Tests of the View part of the panel framework.
