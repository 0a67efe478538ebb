<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AccountButton</name>
    <message>
        <source>切换账号</source>
        <translation>Switch user</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>账号管理</source>
        <translation>Accounts</translation>
    </message>
    <message>
        <source>创建新账号</source>
        <translation>New account</translation>
    </message>
    <message>
        <source>登出账号</source>
        <translation>Log out</translation>
    </message>
</context>
<context>
    <name>AccountFaceRecognizeDlg</name>
    <message>
        <source>开始注册</source>
        <translation>Enrol</translation>
    </message>
    <message>
        <source>使用密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>删除人脸</source>
        <translation>Delete face</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>注册中</source>
        <translation>Enrolling</translation>
    </message>
    <message>
        <source>人脸识别</source>
        <translation>Face ID</translation>
    </message>
</context>
<context>
    <name>AccountManager</name>
    <message>
        <source>该账号权限不足，请登录其他账号再进行操作</source>
        <translation>This account lacks the right.
Log in with another account.</translation>
    </message>
    <message>
        <source>管理员未进行人脸注册，
请管理员先通过密码登录进行注册</source>
        <translation>The administrator has no face yet:
log in by password to enrol it.</translation>
    </message>
    <message>
        <source>该账号(%1)没有此操作的权限，
请选择其他账号</source>
        <translation>The account (%1) has no right
for this operation.
Please choose another account.</translation>
    </message>
    <message>
        <source>请输入厂家参数</source>
        <translation>Manufacturer password</translation>
    </message>
    <message>
        <source>人脸相机通讯失败，现已重新连接</source>
        <translation>The face camera lost contact
and is connected again</translation>
    </message>
    <message>
        <source>未识别到人脸</source>
        <translation>No face recognised</translation>
    </message>
    <message>
        <source>识别到多个人脸，多余的人请退出画面</source>
        <translation>Several faces recognised:
only one person may stay in the picture</translation>
    </message>
    <message>
        <source>多次识别失败，是否使用密码登录</source>
        <translation>Recognition failed many times.
Log in with a password?</translation>
    </message>
    <message>
        <source>未识别到对应的账户</source>
        <translation>No account has this face</translation>
    </message>
    <message>
        <source>识别到账户（%1）</source>
        <translation>Account recognised (%1)</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>Not logged in</translation>
    </message>
    <message>
        <source>厂家</source>
        <translation>Manufacturer</translation>
    </message>
    <message>
        <source>管理员</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>初级管理员</source>
        <translation>Junior administrator</translation>
    </message>
</context>
<context>
    <name>AccountManagerDlg</name>
    <message>
        <source>参数设置</source>
        <translation>Login settings</translation>
    </message>
    <message>
        <source>功能设置</source>
        <translation>Features</translation>
    </message>
    <message>
        <source>相机设置</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>创建新账号</source>
        <translation>New account</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>Role</translation>
    </message>
    <message>
        <source>最后登录时间</source>
        <translation>Last login</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>编辑账号</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>人脸信息</source>
        <translation>Face</translation>
    </message>
    <message>
        <source>权限设置</source>
        <translation>Rights</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>确定要删除该账号吗？</source>
        <translation>Delete this account?</translation>
    </message>
    <message>
        <source>未识别到相机，请切换登录方式</source>
        <translation>No camera found,
use another way to log in</translation>
    </message>
    <message>
        <source>确定要删除该账号人脸数据吗？</source>
        <translation>Delete this account&apos;s
face data?</translation>
    </message>
    <message>
        <source>未识别到相机，无法设置</source>
        <translation>No camera found,
nothing to set</translation>
    </message>
</context>
<context>
    <name>AccountPassWordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Enter the password!</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
</context>
<context>
    <name>AccountStaticPasswordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Enter the password!</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>密码错误，请重新输入</source>
        <translation>Wrong password, try again</translation>
    </message>
</context>
<context>
    <name>AlarmWidget</name>
    <message>
        <source>自动切换模板</source>
        <translation>Auto switch template</translation>
    </message>
    <message>
        <source>忽略报警点</source>
        <translation>Ignore NG points</translation>
    </message>
    <message>
        <source>加入模板</source>
        <translation>Add template</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>重新检测</source>
        <translation>Re-check</translation>
    </message>
</context>
<context>
    <name>BaseCustomPlot</name>
    <message>
        <source>温度°C</source>
        <translation>Temperature °C</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>还原</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>相机:%1_检测:%2_区域:%3</source>
        <translation>Cam:%1_Det:%2_Area:%3</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>相机:0_没有检测_区域:0</source>
        <translation>Cam:0_no detection_Area:0</translation>
    </message>
    <message>
        <source>日期:%1
温度:%2</source>
        <translation>Date:%1
Temp.:%2</translation>
    </message>
</context>
<context>
    <name>BaseTemperatureCharDialog</name>
    <message>
        <source>温度波形图</source>
        <translation>Temperature chart</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>分钟</source>
        <translation>min</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>相机号</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>检测号</source>
        <translation>Detection</translation>
    </message>
    <message>
        <source>区域号</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>日期时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>定时记录</source>
        <translation>Timed record</translation>
    </message>
    <message>
        <source>时间检索不能为空</source>
        <translation>Enter a time range</translation>
    </message>
    <message>
        <source>定时记录最多%1分钟</source>
        <translation>At most %1 minutes
between recordings</translation>
    </message>
    <message>
        <source>定时记录时间保存失败</source>
        <translation>Recording period
not saved</translation>
    </message>
    <message>
        <source>上一个导出任务未完成</source>
        <translation>The previous export
is still running</translation>
    </message>
    <message>
        <source>确定要导出吗</source>
        <translation>Export the records?</translation>
    </message>
    <message>
        <source>导出完成</source>
        <translation>Export finished</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
</context>
<context>
    <name>CComp_DialogFrame</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CComp_ProgressDialog</name>
    <message>
        <source>please wait...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CameraParamDlg</name>
    <message>
        <source>亮度</source>
        <translation>Bright</translation>
    </message>
    <message>
        <source>增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>清晰度</source>
        <translation>Sharp</translation>
    </message>
    <message>
        <source>真实度</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CammerSingleton</name>
    <message>
        <source>颜色斑点</source>
        <translation>Color Spot</translation>
    </message>
    <message>
        <source>AI缺陷</source>
        <translation>AI Defect</translation>
    </message>
    <message>
        <source>温度检测</source>
        <translation>Temp. Det</translation>
    </message>
    <message>
        <source>最小面积</source>
        <translation>Min Area</translation>
    </message>
    <message>
        <source>最大面积</source>
        <translation>Max Area</translation>
    </message>
    <message>
        <source>最小灰度</source>
        <translation>Min Gray</translation>
    </message>
    <message>
        <source>最大灰度</source>
        <translation>Max Gray</translation>
    </message>
    <message>
        <source>灵敏度</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Alarm Area</translation>
    </message>
    <message>
        <source>过滤尺寸</source>
        <translation>Filter Size</translation>
    </message>
    <message>
        <source>%1次检测</source>
        <translation>Detection %1</translation>
    </message>
    <message>
        <source>成品检测</source>
        <translation>Product detection</translation>
    </message>
    <message>
        <source>模腔检测</source>
        <translation>Mold detection</translation>
    </message>
    <message>
        <source>确定要同步%1参数到%2吗？</source>
        <translation>Copy the parameters of %1 to %2?</translation>
    </message>
</context>
<context>
    <name>CammerWidget</name>
    <message>
        <source>重新检测NG</source>
        <translation>Re-detect NG</translation>
    </message>
    <message>
        <source>手动抓拍NG</source>
        <translation>Manual capture NG</translation>
    </message>
    <message>
        <source>手动抓拍OK</source>
        <translation>Manual capture OK</translation>
    </message>
    <message>
        <source>注意：温度检测算法最多有10个顶点！</source>
        <translation>Note: a temperature detection area
can have at most 10 vertices!</translation>
    </message>
    <message>
        <source>%1图片数 %2 / %3</source>
        <translation>%1 pictures %2 / %3</translation>
    </message>
    <message>
        <source> 当前CCD连接失败,
请检查连线及相机连接!</source>
        <translation> Current CCD connection failed,
please check the cables and camera connection!</translation>
    </message>
    <message>
        <source>双击结束</source>
        <translation>Double-tap to finish</translation>
    </message>
    <message>
        <source>模板 设定中</source>
        <translation>Template setting</translation>
    </message>
    <message>
        <source>%1次重检中</source>
        <translation>Recheck %1</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>取样完</source>
        <translation>Resampled</translation>
    </message>
    <message>
        <source>%1号相机 %2%3</source>
        <translation>Cam %1 %2 %3</translation>
    </message>
    <message>
        <source>颜色：</source>
        <translation>Color: </translation>
    </message>
</context>
<context>
    <name>ChannelFiles</name>
    <message>
        <source>磁盘繁忙，模板未保存，
仍使用原模板，
请稍后再试！</source>
        <translation>Disk busy: template not saved,
the old one stays in use.
Please try again later!</translation>
    </message>
</context>
<context>
    <name>ControlPort</name>
    <message>
        <source>输入%1</source>
        <translation>Input %1</translation>
    </message>
    <message>
        <source>输出%1</source>
        <translation>Output %1</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>closed</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>%1由%2转为%3，%2的持续时间为%4秒</source>
        <translation>%1 changed from %2 to %3, %2 lasted %4 s</translation>
    </message>
</context>
<context>
    <name>DateSeletDialog</name>
    <message>
        <source>时间：</source>
        <translation>Range:</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>1天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>7天</source>
        <translation>7 days</translation>
    </message>
    <message>
        <source>1个月</source>
        <translation>1 month</translation>
    </message>
    <message>
        <source>6个月</source>
        <translation>6 mo.</translation>
    </message>
    <message>
        <source>1年</source>
        <translation>1 year</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>DateTimeLineEdit</name>
    <message>
        <source>选择日期和时间</source>
        <translation>Select date and time</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DrawROIWidget</name>
    <message>
        <source>结束画四边形</source>
        <translation>End
Rectangle</translation>
    </message>
    <message>
        <source>结束画圆形</source>
        <translation>End
Circle</translation>
    </message>
    <message>
        <source>结束手势区域</source>
        <translation>End
Freehand</translation>
    </message>
    <message>
        <source>结束区域复制</source>
        <translation>End
Copying</translation>
    </message>
    <message>
        <source>颜色斑点</source>
        <translation>Color Spot</translation>
    </message>
    <message>
        <source>复检%1次后通过</source>
        <translation>Passed after %1 re-check(s)</translation>
    </message>
    <message>
        <source>信号复检%1次NG</source>
        <translation>Signal re-check %1: NG</translation>
    </message>
    <message>
        <source>复检报警</source>
        <translation> re-check alarm</translation>
    </message>
    <message>
        <source>警告：该次检测没有启用！</source>
        <translation>Warning: this detection
is not enabled!</translation>
    </message>
</context>
<context>
    <name>EditAutoFocusBox</name>
    <message>
        <source>缩小</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom in</translation>
    </message>
</context>
<context>
    <name>ExportDataSelectDlg</name>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>未选择要导出的文件，请重新选择</source>
        <translation>No data selected for export,
please select again</translation>
    </message>
</context>
<context>
    <name>FeatureParamDlg</name>
    <message>
        <source>启用人脸识别</source>
        <translation>Face login</translation>
    </message>
    <message>
        <source>启用密码</source>
        <translation>Password login</translation>
    </message>
    <message>
        <source>不检测此模密码保护</source>
        <translation>Password to skip this mould</translation>
    </message>
    <message>
        <source>添加为模板密码保护</source>
        <translation>Password to add as template</translation>
    </message>
    <message>
        <source>停止检测密码保护</source>
        <translation>Password to stop detection</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>参数设置错误，需要人脸
识别与密码至少选择一种</source>
        <translation>Invalid settings: choose face
login, password login or both</translation>
    </message>
</context>
<context>
    <name>IOSpecialFeaturesDialog</name>
    <message>
        <source>厂家参数</source>
        <translation>Factory settings</translation>
    </message>
    <message>
        <source>开始检测后忽略的周期数</source>
        <translation>Cycles ignored after start</translation>
    </message>
    <message>
        <source>停止检测后达到触发次数后提示</source>
        <translation>Triggers while stopped</translation>
    </message>
    <message>
        <source>模腔检测OK达到次数后报警提示</source>
        <translation>Alarm after cavity OK in a row</translation>
    </message>
    <message>
        <source>屏蔽顶针信号的周期数</source>
        <translation>Cycles ejector signal masked</translation>
    </message>
    <message>
        <source>成品NG时，开关安全门后直接跳过，并复检模腔</source>
        <translation>On product NG, skip once the safety door
opens and closes, then recheck the cavity</translation>
    </message>
    <message>
        <source>模腔NG时输出，并定时解除</source>
        <translation>Cavity NG: timed output</translation>
    </message>
    <message>
        <source>先开安全门才能解除警报</source>
        <translation>Open safety door
to clear alarm</translation>
    </message>
    <message>
        <source>不检测此模信号解除</source>
        <translation>Skip-mould input clears</translation>
    </message>
    <message>
        <source>安全门开/关</source>
        <translation>Safety door on/off</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>IOStatusWidget</name>
    <message>
        <source>周期 %1 秒
</source>
        <translation>Cycle %1 s
</translation>
    </message>
</context>
<context>
    <name>IndexButton</name>
    <message>
        <source>温度波形图</source>
        <translation>Temp. Chart</translation>
    </message>
    <message>
        <source>抓拍</source>
        <translation>Snap</translation>
    </message>
    <message>
        <source>连续采集</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>外部触发</source>
        <translation>Ext. Trigger</translation>
    </message>
</context>
<context>
    <name>InternalParamWidget</name>
    <message>
        <source>缺陷检测：灵敏度</source>
        <translation>Defect check: sensitivity</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>最小值</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>最大值</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>缺陷检测：报警面积</source>
        <translation>Defect check: alarm area</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>灵敏度设置出错，请重新设置</source>
        <translation>Wrong sensitivity settings,
please set them again</translation>
    </message>
    <message>
        <source>报警面积设置出错，请重新设置</source>
        <translation>Wrong alarm area settings,
please set them again</translation>
    </message>
</context>
<context>
    <name>LoginSelectDlg</name>
    <message>
        <source>请验证人脸或输入密码登录</source>
        <translation>Log in by face or by password</translation>
    </message>
    <message>
        <source>人脸</source>
        <translation>Face</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Leave</translation>
    </message>
</context>
<context>
    <name>ModifyAccountDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Enter the password!</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>The two passwords differ,
please check and enter them again</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>The password may not be empty</translation>
    </message>
</context>
<context>
    <name>ModifyPasswordDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Enter the password!</translation>
    </message>
    <message>
        <source>请输入原密码！</source>
        <translation>Enter the old password!</translation>
    </message>
    <message>
        <source>原密码</source>
        <translation>Old one</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>The two passwords differ,
please check and enter them again</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>The password may not be empty</translation>
    </message>
</context>
<context>
    <name>NetworkManager</name>
    <message>
        <source>无法找到网卡信息 请联系开发人员!!</source>
        <translation>No network card found. Please contact the developer!</translation>
    </message>
</context>
<context>
    <name>NetworkSettingDialog</name>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>是否开启API接口功能</source>
        <translation>Enable the API</translation>
    </message>
</context>
<context>
    <name>Network_CardItem</name>
    <message>
        <source>优先启用</source>
        <translation>Priority</translation>
    </message>
</context>
<context>
    <name>Network_CardItem_SetDia</name>
    <message>
        <source>网卡设置</source>
        <translation>Network card</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>wifi名称:</source>
        <translation>WiFi name:</translation>
    </message>
    <message>
        <source>优先</source>
        <translation>Priority</translation>
    </message>
</context>
<context>
    <name>NewAccountDlg</name>
    <message>
        <source>请输入密码！</source>
        <translation>Enter the password!</translation>
    </message>
    <message>
        <source>请输入账号名称！</source>
        <translation>Enter the account name!</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>账号不能为空，请输入</source>
        <translation>Enter an account name</translation>
    </message>
    <message>
        <source>该账号已经存在，请重新输入</source>
        <translation>This account exists already,
enter another name</translation>
    </message>
    <message>
        <source>两次输入的密码不一致，
请确认并重新输入</source>
        <translation>The two passwords differ,
please check and enter them again</translation>
    </message>
    <message>
        <source>密码不能为空，请输入</source>
        <translation>The password may not be empty</translation>
    </message>
</context>
<context>
    <name>NumCharInput</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ParameterManager</name>
    <message>
        <source>系统参数文件无法还原，已使用
出厂参数，请还原参数组
或联系供应商！</source>
        <translation>System parameters not restored:
factory parameters are in use.
Restore a group or ask the supplier!</translation>
    </message>
</context>
<context>
    <name>PermissionSettingDlg</name>
    <message>
        <source>权限设置--%1</source>
        <translation>Rights of %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>系统未检测到相机，请检查连线及相机！
是否确认进入系统？</source>
        <translation>No camera found. Check the wiring!
Enter the system anyway?</translation>
    </message>
    <message>
        <source>系统检测相机数量增加，
是否重新启动确认变更？</source>
        <translation>More cameras were detected.
Restart to confirm the change?</translation>
    </message>
    <message>
        <source>系统检测到相机数量减少，请排查原因！
是否确认进入系统？</source>
        <translation>Fewer cameras found. Find the cause!
Enter the system anyway?</translation>
    </message>
    <message>
        <source>系统检测到当前相机已被更换，
是否重新启动进行加载？</source>
        <translation>A camera has been replaced.
Restart to load it?</translation>
    </message>
    <message>
        <source>配置网卡中...</source>
        <translation>Configuring network cards...</translation>
    </message>
    <message>
        <source>等待相机开启...</source>
        <translation>Waiting for the cameras...</translation>
    </message>
    <message>
        <source>相机等待完毕...</source>
        <translation>Camera wait finished...</translation>
    </message>
    <message>
        <source>加载应用程序...</source>
        <translation>Loading application...</translation>
    </message>
    <message>
        <source>可查看人脸等信息</source>
        <translation>Face photo available</translation>
    </message>
    <message>
        <source>模块权限</source>
        <translation>Module rights</translation>
    </message>
    <message>
        <source>输入输出</source>
        <translation>Input/Output</translation>
    </message>
    <message>
        <source>高级参数</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>新建账户</source>
        <translation>New account</translation>
    </message>
    <message>
        <source>网络参数</source>
        <translation>Network Param</translation>
    </message>
    <message>
        <source>操作权限</source>
        <translation>Operation rights</translation>
    </message>
    <message>
        <source>添加为模板</source>
        <translation>Add As Temp</translation>
    </message>
    <message>
        <source>不检测此模</source>
        <translation>Don&apos;t Detect</translation>
    </message>
    <message>
        <source>重新取样</source>
        <translation>Resample</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Stop Detection</translation>
    </message>
    <message>
        <source>删除模板</source>
        <translation>Delete template</translation>
    </message>
    <message>
        <source>设置权限</source>
        <translation>Settings rights</translation>
    </message>
    <message>
        <source>系统参数</source>
        <translation>System Param</translation>
    </message>
    <message>
        <source>区域设置</source>
        <translation>Area Settings</translation>
    </message>
    <message>
        <source>厂家权限</source>
        <translation>Manufacturer rights</translation>
    </message>
    <message>
        <source>特殊功能</source>
        <translation>Special functions</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>复检时不检测OK相机</source>
        <translation>Skip OK cameras on re-check</translation>
    </message>
    <message>
        <source>缺陷检测边缘忽略</source>
        <translation>Ignore edges in defect detection</translation>
    </message>
    <message>
        <source>操作参数时启用人脸抓拍</source>
        <translation>Face photo when parameters are changed</translation>
    </message>
    <message>
        <source>网络异常无法访问</source>
        <translation>Network error:
the server cannot be reached</translation>
    </message>
    <message>
        <source>温度范围</source>
        <translation>Temp. range</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Distance</translation>
    </message>
    <message>
        <source>此设备不支持AI算法功能，
如有需求，请联系公司进行升级！</source>
        <translation>This device does not support
the AI algorithm. Please contact
us for an upgrade if needed!</translation>
    </message>
    <message>
        <source>所有相机都未启用，
请至少启用一个相机</source>
        <translation>No camera is enabled,
please enable at least one!</translation>
    </message>
    <message>
        <source>重检延时</source>
        <translation>Re-check delay</translation>
    </message>
    <message>
        <source>白平衡</source>
        <translation>White bal.</translation>
    </message>
    <message>
        <source>锐化</source>
        <translation>Sharpness</translation>
    </message>
    <message>
        <source>对比度</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>饱和度</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <source>3D降噪</source>
        <translation>3D denoise</translation>
    </message>
    <message>
        <source>颜色斑点算法</source>
        <translation>Colour spot algorithm</translation>
    </message>
    <message>
        <source>AI缺陷算法</source>
        <translation>AI defect algorithm</translation>
    </message>
    <message>
        <source>温度检测算法</source>
        <translation>Temperature algorithm</translation>
    </message>
    <message>
        <source>2D降噪</source>
        <translation>2D denoise</translation>
    </message>
    <message>
        <source>缺陷算法默认值</source>
        <translation>Defect defaults</translation>
    </message>
    <message>
        <source>复检延时</source>
        <translation>Re-check delay</translation>
    </message>
    <message>
        <source>干扰屏蔽</source>
        <translation>Noise filter</translation>
    </message>
    <message>
        <source>  取代</source>
        <translation>  Replace</translation>
    </message>
    <message>
        <source>  同步</source>
        <translation>  Sync</translation>
    </message>
    <message>
        <source>成品检测NG时不输出顶针，报警不停机</source>
        <translation>Product NG: no ejector output, alarm without stopping</translation>
    </message>
    <message>
        <source>成品模腔OK和NG时各输出脉冲</source>
        <translation>Pulse on both OK and NG of product and cavity</translation>
    </message>
    <message>
        <source>合模时切断顶针输出</source>
        <translation>Cut ejector output on clamping</translation>
    </message>
    <message>
        <source>停止检测时禁止顶针</source>
        <translation>No ejector when detection stopped</translation>
    </message>
    <message>
        <source>输入信号复位重检</source>
        <translation>Re-check on input reset</translation>
    </message>
    <message>
        <source>停止检测切断输出4</source>
        <translation>Cut output 4 when detection stopped</translation>
    </message>
    <message>
        <source>NG时警报声音不输出</source>
        <translation>No alarm sound on NG</translation>
    </message>
    <message>
        <source>安全门触发模腔检测</source>
        <translation>Safety door triggers cavity check</translation>
    </message>
    <message>
        <source>连续采集定时检测</source>
        <translation>Timed detection in continuous capture</translation>
    </message>
    <message>
        <source>检测信号分离</source>
        <translation>Separate detection signals</translation>
    </message>
    <message>
        <source>厂家参数</source>
        <translation>Factory settings</translation>
    </message>
    <message>
        <source>存图设置</source>
        <translation>Image saving</translation>
    </message>
    <message>
        <source>忽略面积</source>
        <translation>Ignore area</translation>
    </message>
    <message>
        <source>可修改特殊参数</source>
        <translation>Edit special parameters</translation>
    </message>
    <message>
        <source>成品模板为NG图</source>
        <translation>Product templates from NG images</translation>
    </message>
    <message>
        <source>图像放大缩小</source>
        <translation>Image zoom</translation>
    </message>
    <message>
        <source>一键添加所有相机模板</source>
        <translation>Add templates of all cameras at once</translation>
    </message>
    <message>
        <source>显示网格线</source>
        <translation>Show grid lines</translation>
    </message>
    <message>
        <source>模腔模板为NG图</source>
        <translation>Cavity templ. from NG</translation>
    </message>
    <message>
        <source>连续画区域</source>
        <translation>Draw areas in a row</translation>
    </message>
    <message>
        <source>四边形替代矩形</source>
        <translation>Quadrangle for rectangle</translation>
    </message>
    <message>
        <source>结果统计</source>
        <translation>Result statistics</translation>
    </message>
    <message>
        <source>温度波形图</source>
        <translation>Temp. Chart</translation>
    </message>
    <message>
        <source>硬件信息</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>Choose the update package</translation>
    </message>
    <message>
        <source>更新包(*.[r,t]ar* *.zip)</source>
        <translation>Update packages (*.[r,t]ar* *.zip)</translation>
    </message>
</context>
<context>
    <name>RecordInfoDialog</name>
    <message>
        <source>退出</source>
        <translation>Leave</translation>
    </message>
</context>
<context>
    <name>RoiParaPanel</name>
    <message>
        <source>红色最大</source>
        <translation>R max</translation>
    </message>
    <message>
        <source>绿色最大</source>
        <translation>G max</translation>
    </message>
    <message>
        <source>蓝色最大</source>
        <translation>B max</translation>
    </message>
    <message>
        <source>面积最大</source>
        <translation>MaxArea</translation>
    </message>
    <message>
        <source>缩小倍数</source>
        <translation>Shrink</translation>
    </message>
    <message>
        <source>红色最小</source>
        <translation>R min</translation>
    </message>
    <message>
        <source>绿色最小</source>
        <translation>G min</translation>
    </message>
    <message>
        <source>蓝色最小</source>
        <translation>B min</translation>
    </message>
    <message>
        <source>面积最小</source>
        <translation>MinArea</translation>
    </message>
    <message>
        <source>相似度</source>
        <translation>Match</translation>
    </message>
    <message>
        <source>报警面积</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>最小尺寸</source>
        <translation>Min size</translation>
    </message>
    <message>
        <source>同步参数</source>
        <translation>Sync params</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>微调</source>
        <translation>Fine move</translation>
    </message>
    <message>
        <source>同步至
%1</source>
        <translation>Sync to
%1</translation>
    </message>
</context>
<context>
    <name>RollingBoxY</name>
    <message>
        <source>时</source>
        <translation>h</translation>
    </message>
    <message>
        <source>分</source>
        <translation>m</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
</context>
<context>
    <name>SaveImageSettingDailog</name>
    <message>
        <source>储存天数</source>
        <translation>Days to keep</translation>
    </message>
    <message>
        <source>启用磁盘存储图片记录</source>
        <translation>Save image records to disk</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Slider</name>
    <message>
        <source>+ 1</source>
        <translation>+ 1</translation>
    </message>
    <message>
        <source>- 1</source>
        <translation>- 1</translation>
    </message>
</context>
<context>
    <name>SpecialFeaturesDialog</name>
    <message>
        <source>外触发并报警停机时，切换为实时图像</source>
        <translation>Show live images when an alarm stops external triggering</translation>
    </message>
    <message>
        <source>连续复制区域</source>
        <translation>Copy areas repeatedly</translation>
    </message>
    <message>
        <source>多边形起始点不连接</source>
        <translation>Leave polygons open</translation>
    </message>
    <message>
        <source>不显示NG数</source>
        <translation>Hide NG count</translation>
    </message>
    <message>
        <source>显示采集模式切换按钮</source>
        <translation>Show capture mode button</translation>
    </message>
    <message>
        <source>显示忽略报警点</source>
        <translation>Show ignored alarm points</translation>
    </message>
    <message>
        <source>不启用相机</source>
        <translation>Allow disabling cameras</translation>
    </message>
    <message>
        <source>相机单独取样</source>
        <translation>Sample each camera alone</translation>
    </message>
    <message>
        <source>全部保存为测试图片</source>
        <translation>Save all as test images</translation>
    </message>
    <message>
        <source>相机掉线优化</source>
        <translation>Camera loss handling</translation>
    </message>
    <message>
        <source>不启用不检测此模</source>
        <translation>Hide &quot;Skip this mould&quot;</translation>
    </message>
    <message>
        <source>不启用加为模板</source>
        <translation>Hide &quot;Add as template&quot;</translation>
    </message>
    <message>
        <source>不启用实时↔模板</source>
        <translation>Hide &quot;Live ↔ Template&quot;</translation>
    </message>
    <message>
        <source>厂家参数</source>
        <translation>Factory settings</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SplashFrame</name>
    <message>
        <source>程序加载中..</source>
        <translation>Loading..</translation>
    </message>
</context>
<context>
    <name>StatisticsWidget</name>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>早班: 从</source>
        <translation>Morning:</translation>
    </message>
    <message>
        <source>晚班: 从</source>
        <translation>Night:</translation>
    </message>
    <message>
        <source>开始生产统计数据导出
导出进度可在主界面右下角查看</source>
        <translation>Statistics export started,
progress is shown at the bottom
right of the main screen</translation>
    </message>
</context>
<context>
    <name>TemperatureData</name>
    <message>
        <source>找不到U盘，是否插入U盘重试？</source>
        <translation>No USB stick found.
Insert one and try again?</translation>
    </message>
</context>
<context>
    <name>ValueParamDlg</name>
    <message>
        <source>启用人脸识别</source>
        <translation>Face login</translation>
    </message>
    <message>
        <source>启用密码</source>
        <translation>Password login</translation>
    </message>
    <message>
        <source>自动登出</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Login settings</translation>
    </message>
</context>
<context>
    <name>VersionDownloadDialog</name>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Prev</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>是否开始下载该版本?</source>
        <translation>Download this version?</translation>
    </message>
    <message>
        <source>下载中...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>下载成功
重启后自动更新</source>
        <translation>Download complete
Updates after restart</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>版本库</source>
        <translation>Version library</translation>
    </message>
</context>
<context>
    <name>WaitDialog</name>
    <message>
        <source>请稍候</source>
        <translation>Please wait</translation>
    </message>
</context>
<context>
    <name>WizardParaWidget</name>
    <message>
        <source>记录内容</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>运行记录</source>
        <translation>Run log</translation>
    </message>
    <message>
        <source>IO记录</source>
        <translation>I/O log</translation>
    </message>
    <message>
        <source>查看信息</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Remark</translation>
    </message>
    <message>
        <source>正在导出</source>
        <translation>Export in progress</translation>
    </message>
    <message>
        <source>开始数据导出,
导出进度可在主界面右下角查看</source>
        <translation>Data export started,
progress is shown at the bottom
right of the main screen</translation>
    </message>
    <message>
        <source>U盘已拔出，导出未完成</source>
        <translation>USB stick removed,
export not complete</translation>
    </message>
    <message>
        <source>导出失败，部分文件未能复制</source>
        <translation>Export failed:
some files could not be copied</translation>
    </message>
</context>
<context>
    <name>ZoReDavoro</name>
    <message>
        <source>加载界面中...</source>
        <translation>Loading interface...</translation>
    </message>
    <message>
        <source>加载记录...</source>
        <translation>Loading records...</translation>
    </message>
    <message>
        <source>配置通讯</source>
        <translation>Configuring communication</translation>
    </message>
    <message>
        <source>相机打开失败，请检查连线！</source>
        <translation>Camera failed to open,
please check the cables!</translation>
    </message>
    <message>
        <source>模式: </source>
        <translation>Mode: </translation>
    </message>
    <message>
        <source>全部文件</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>测试图</source>
        <translation>Test images</translation>
    </message>
    <message>
        <source>模板图</source>
        <translation>Template images</translation>
    </message>
    <message>
        <source>OK警报图</source>
        <translation>OK alarm images</translation>
    </message>
    <message>
        <source>NG警报图</source>
        <translation>NG alarm images</translation>
    </message>
    <message>
        <source>操作记录</source>
        <translation>Operation records</translation>
    </message>
    <message>
        <source>日志</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>生产统计导出中%1%</source>
        <translation>Stats export %1%</translation>
    </message>
    <message>
        <source>数据导出中</source>
        <translation>Exporting data</translation>
    </message>
    <message>
        <source>存图磁盘已经插入</source>
        <translation>Image storage disk inserted</translation>
    </message>
    <message>
        <source>警告：存图磁盘已拔出或是
接触不良，请确认！</source>
        <translation>Warning: the image storage disk
is removed or badly connected,
please check!</translation>
    </message>
    <message>
        <source>存图磁盘已拔出或是接触不良</source>
        <translation>Image storage disk removed or badly connected</translation>
    </message>
    <message>
        <source>成功登录</source>
        <translation> logged in</translation>
    </message>
    <message>
        <source>成功登出</source>
        <translation> logged out</translation>
    </message>
    <message>
        <source>模腔连续%1次合格，请确认后复位！</source>
        <translation>Mold OK %1 times in a row,
please check and reset!</translation>
    </message>
    <message>
        <source>停止检测后触发检测次数达到%1次,
请确认开始检测</source>
        <translation>Triggered %1 times while stopped,
please confirm to start detection</translation>
    </message>
    <message>
        <source>提示：该次检测没有启用！</source>
        <translation>Note: this detection
is not enabled!</translation>
    </message>
    <message>
        <source>提示：当前为%1状态,无法抓拍%2！</source>
        <translation>Note: %1 is in position,
cannot capture %2!</translation>
    </message>
    <message>
        <source>右模</source>
        <translation>right mould</translation>
    </message>
    <message>
        <source>左模</source>
        <translation>left mould</translation>
    </message>
</context>
</TS>
