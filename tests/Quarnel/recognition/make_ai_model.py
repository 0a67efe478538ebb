#!/usr/bin/python3
"""Writes a small stand-in for the AI difference model to the path given.

Same contract as the real model: a 1 x 3 x H x W float input and four outputs
named after the dense blocks of the feature extractor, the grid of block N
being the input size divided by 2^(N+1). Random weights with a fixed seed and
positive biases (no all-zero feature vector). Used by the tests only.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

rng = np.random.default_rng(20240611)
nodes = []
weights = []


def conv_relu(name, source, cin, cout, kernel, stride, pad):
    w = rng.normal(0.0, 1.0 / np.sqrt(cin * kernel * kernel), (cout, cin, kernel, kernel)).astype(np.float32)
    b = rng.uniform(0.05, 0.25, cout).astype(np.float32)
    weights.append(numpy_helper.from_array(w, name + ".weight"))
    weights.append(numpy_helper.from_array(b, name + ".bias"))
    nodes.append(helper.make_node("Conv", [source, name + ".weight", name + ".bias"], [name + "/Conv_output_0"],
                                  name=name + "/Conv", kernel_shape=[kernel, kernel], strides=[stride, stride],
                                  pads=[pad, pad, pad, pad]))
    nodes.append(helper.make_node("Relu", [name + "/Conv_output_0"], [name + "/Relu_output_0"], name=name + "/Relu"))
    return name + "/Relu_output_0"


def pool(name, source):
    out = name + "/AveragePool_output_0"
    nodes.append(helper.make_node("AveragePool", [source], [out], name=name + "/AveragePool", kernel_shape=[2, 2],
                                  strides=[2, 2]))
    return out


def block(index, source, cin, growth):
    grown = conv_relu("/features/denseblock%d/layer1" % index, source, cin, growth, 3, 1, 1)
    out = "/features/denseblock%d/Concat_output_0" % index
    nodes.append(helper.make_node("Concat", [source, grown], [out], name="/features/denseblock%d/Concat" % index,
                                  axis=1))
    return out, cin + growth


def main():
    path = sys.argv[1]
    x = conv_relu("/features/conv0", "input", 3, 8, 4, 4, 0)
    channels = 8
    outputs = []
    for index in range(1, 5):
        if index > 1:
            x = pool("/features/transition%d" % (index - 1), x)
        x, channels = block(index, x, channels, 8)
        outputs.append(helper.make_tensor_value_info(x, TensorProto.FLOAT, [1, channels, "h%d" % index, "w%d" % index]))
    graph = helper.make_graph(nodes, "vensk_ai_diff_standin",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "height", "width"])],
                              outputs, weights)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="quarnel-tests")
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


if __name__ == "__main__":
    main()
