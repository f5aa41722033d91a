# Tests of the Rack part of the panel framework.
